// Websites are typed by the user, pasted, restored and sent by the phone; the result names the
// domain that AutoFill offers a login on.
#include "FuzzSupport.h"
#include "credentials/services/WebsiteDomain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QString> domain = normalizedDomain(fuzzText(data, size));
    if (!domain)
        return 0;

    // A bare host: dotted labels of letters, digits and inner hyphens, in lower case.
    FUZZ_CHECK(domain->contains(u'.'));
    FUZZ_CHECK(!domain->startsWith(u'.') && !domain->endsWith(u'.') && !domain->contains(QStringLiteral("..")));
    FUZZ_CHECK(*domain == domain->toLower());
    for (QChar c : *domain)
        FUZZ_CHECK(c != u'/' && c != u':' && c != u'@' && c != u'?' && c != u'#' && c != u'%' && !c.isSpace());

    // The same website, written again in any of the forms a user would, is the same domain.
    FUZZ_CHECK(normalizedDomain(*domain) == domain);
    FUZZ_CHECK(normalizedDomain(QStringLiteral("https://") + *domain + QStringLiteral("/")) == domain);
    FUZZ_CHECK(normalizedDomain(QStringLiteral("HTTP://") + domain->toUpper() + QStringLiteral(":8080/a?b#c"))
               == normalizedDomain(domain->toUpper()));
    return 0;
}
