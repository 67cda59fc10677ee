#include "credentials/services/WebsiteDomain.h"

#include "credentials/services/ServiceDomains.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

TEST(WebsiteDomainTest, acceptsAndNormalises)
{
    const std::pair<QString, QString> cases[] = {
        { "example.com", "example.com" },
        { "  Example.COM \n", "example.com" },
        { "https://Login.Example.com:8443/path/to?q=1#frag", "login.example.com" },
        { "HTTP://example.com", "example.com" },
        { "www.example.com", "www.example.com" },
        { "example.com.", "example.com" },
        { ".example.com", "example.com" },
        { "example.com:", "example.com" },
        { "my-site.example.co.uk/", "my-site.example.co.uk" },
        { "192.168.1.20", "192.168.1.20" },
        { "192.168.1.20:8080", "192.168.1.20" },
        { "münchen.de", "münchen.de" },
        { "ÉCOLE.fr", "école.fr" },
        { "ex%41mple.com", "example.com" },
        // Plain ASCII hosts and addresses are read without the full parser.
        { "HTTPS://EXAMPLE.COM:443", "example.com" },
        { "https://example.com/", "example.com" },
        { "https://example.com/a_b~c/d-e.f", "example.com" },
        { "https://example.com?q=1", "example.com" },
        { "https://example.com://x", "example.com" },
        { "example.com:/x", "example.com" },
        { "example.com:8080/login", "example.com" },
        { "...example.com..", "example.com" },
        { "ex-am-ple.c0m", "ex-am-ple.c0m" },
        { "example.com/%41", "example.com" },
        { "example.com/a@b", "example.com" },
        { "\u00A0example.com\u2003", "example.com" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalizedDomain(input), expected) << input.toStdString();
}

TEST(WebsiteDomainTest, rejects)
{
    const QString cases[] = {
        "",
        "   ",
        "localhost",
        "https://localhost:8080",
        "ftp://example.com",
        "mailto:someone@example.com",
        "javascript:alert(1)",
        "user@example.com",
        "https://user:secret@example.com",
        "https://@example.com",
        "exa mple.com",
        "example.com/a b",
        "example..com",
        "-example.com",
        "example-.com",
        "www.-example.com",
        "ex_ample.com",
        "example.com:80a",
        "https://[::1]/",
        "https://",
        "https://...",
        "://example.com",
        "example.com/ä",
        "exa%zzmple.com",
        "ex!ample.com",
        "example.com://path",
        "https:example.com",
        "https://https://example.com",
        "exa\tmple.com",
        "example.-com",
        "example.com-",
        "http:///example.com",
        "/example.com",
        "example.com:80:81",
        "example.com#a#b",
    };
    for (const QString& input : cases)
        EXPECT_EQ(normalizedDomain(input), std::nullopt) << input.toStdString();
}

TEST(ServiceDomainsTest, domainForService)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        { "  https://Mail.Example.org/inbox  ", QString("mail.example.org") },
        { "shop.example.com", QString("shop.example.com") },
        { "GitHub", QString("github.com") },
        { "  steam\n", QString("steampowered.com") },
        { "YOUTUBE", QString("youtube.com") },
        { "GitHub\u00A0", QString("github.com") },
        { "Stéam", std::nullopt },
        { "git hub", std::nullopt },
        { "GitHub Enterprise", std::nullopt },
        { "Githu", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(domainForService(name), expected) << name.toStdString();
}

TEST(ServiceDomainsTest, tableHoldsOneWordKeysAndValidDomains)
{
    const QHash<QString, QString>& table = knownServiceDomains();
    EXPECT_EQ(table.size(), 44);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        EXPECT_LE(it.key().size(), 9) << it.key().toStdString();
        EXPECT_TRUE(std::all_of(it.key().begin(), it.key().end(), [](QChar c) { return c >= u'a' && c <= u'z'; }))
            << it.key().toStdString();
        EXPECT_EQ(normalizedDomain(it.value()), it.value()) << it.value().toStdString();
    }
}

} // namespace
