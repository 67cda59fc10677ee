// otpauth URIs come from scanned QR codes, pasted text, restores and the phone.
#include "FuzzSupport.h"
#include "credentials/services/UrlComponents.h"
#include "credentials/totp/TOTPAccount.h"

#include <QStringList>

namespace {

void checkAccount(const TOTPAccount& account)
{
    FUZZ_CHECK(!account.secret.isEmpty());
    FUZZ_CHECK(account.digits >= 6 && account.digits <= 8);
    FUZZ_CHECK(account.period >= 1);

    // The stored form is the URI: it must read back as the same account, in the same text.
    const QString uri = account.uri();
    TOTPAccount again;
    try {
        again = TOTPAccount::parse(uri);
    } catch (const TOTPAccountError&) {
        FUZZ_CHECK(!"the URI of an account does not read back");
    }
    FUZZ_CHECK(again == account);
    FUZZ_CHECK(again.uri() == uri);

    const QString code = TOTPAccount::code(account.secret, TOTPAccount::counter(Timestamp(), account.period),
                                           account.digits, account.algorithm);
    FUZZ_CHECK(code.size() == account.digits);
    for (QChar c : code)
        FUZZ_CHECK(c >= u'0' && c <= u'9');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = fuzzText(data, size);

    if (const auto components = UrlComponents::parse(text)) {
        components->host();
        components->path();
        components->queryItems();
    }

    try {
        checkAccount(TOTPAccount::parse(text));
    } catch (const TOTPAccountError&) {
    }

    // Manual entry: issuer, account and setup key on three lines, trimmed as the form trims them.
    const QStringList lines = text.split(u'\n');
    if (lines.size() == 3) {
        try {
            checkAccount(TOTPAccount(lines[0].trimmed(), lines[1].trimmed(), lines[2]));
        } catch (const TOTPAccountError&) {
        }
    }
    return 0;
}
