#include "credentials/totp/TOTPAccount.h"

#include "credentials/services/UnicodeText.h"
#include "credentials/services/UrlComponents.h"
#include "credentials/totp/Base32.h"
#include "credentials/totp/TOTPMac.h"

#include <QStringList>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

// The value of the first item called `name` (names compared lower-cased); an item without "="
// counts as absent, and later items of the same name are never looked at.
std::optional<QString> queryValue(const std::vector<UrlComponents::QueryItem>& items, QStringView name)
{
    for (const UrlComponents::QueryItem& item : items) {
        if (item.name.toLower() == name)
            return item.value;
    }
    return std::nullopt;
}

// An optional sign, then ASCII digits only: no spaces, no other characters.
std::optional<qint64> decimalInteger(const QString& text)
{
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.startsWith(u'-');
        digits = digits.sliced(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? -value : value;
}

// The reader decodes the label twice and strips "/" from its ends in between, so "%" and the
// slashes at either end are encoded twice; the rest once, as the path requires.
QString encodedLabel(const QString& label)
{
    QString encoded = UrlComponents::addingPercentEncoding(label, UrlComponents::Part::path);
    encoded.replace(QStringLiteral("%25"), QStringLiteral("%2525"));
    qsizetype leading = 0;
    while (leading < encoded.size() && encoded[leading] == u'/')
        ++leading;
    qsizetype trailing = 0;
    while (trailing < encoded.size() - leading && encoded[encoded.size() - 1 - trailing] == u'/')
        ++trailing;
    const QString slash = QStringLiteral("%252F");
    return slash.repeated(leading) + encoded.sliced(leading, encoded.size() - leading - trailing)
        + slash.repeated(trailing);
}

QString labelOf(const UrlComponents& components)
{
    const QString decodedPath = components.path();
    QStringView path(decodedPath);
    while (path.startsWith(u'/'))
        path = path.sliced(1);
    while (path.endsWith(u'/'))
        path.chop(1);
    return UrlComponents::removingPercentEncoding(path).value_or(QString());
}

double unixSecondsFrom(Timestamp date)
{
    const double t = date.unixSeconds();
    return t > 0 ? t : 0.0; // NaN counts as 0 too
}

double periodSeconds(int period)
{
    return period < 2 ? 1.0 : static_cast<double>(period);
}

} // namespace

TOTPAccount::TOTPAccount(const QString& issuer, const QString& account, const QString& setupKey)
    : issuer(issuer)
    , account(account)
{
    std::optional<QByteArray> decoded = base32Decode(setupKey);
    if (!decoded)
        throw TOTPAccountError(TOTPAccountError::invalidSecret);
    secret = std::move(*decoded);
}

TOTPAccount TOTPAccount::parse(const QString& uri)
{
    const std::optional<UrlComponents> components = UrlComponents::parse(uri.trimmed());
    if (!components || !components->scheme || components->scheme->toLower() != u"otpauth")
        throw TOTPAccountError(TOTPAccountError::notAnOTPAuthURI);
    const std::optional<QString> host = components->host();
    if (!host || host->toLower() != u"totp")
        throw TOTPAccountError(TOTPAccountError::unsupportedType);

    const std::vector<UrlComponents::QueryItem> items = components->queryItems();
    TOTPAccount result;

    const std::optional<QString> secretText = queryValue(items, u"secret");
    if (!secretText || secretText->isEmpty())
        throw TOTPAccountError(TOTPAccountError::missingSecret);
    std::optional<QByteArray> secret = base32Decode(*secretText);
    if (!secret)
        throw TOTPAccountError(TOTPAccountError::invalidSecret);
    result.secret = std::move(*secret);

    const QString label = labelOf(*components);
    const std::optional<QString> issuerItem = queryValue(items, u"issuer");
    if (issuerItem && label.startsWith(*issuerItem + u':')) {
        // The label as uri() writes it: the issuer item, ":" and the account, whatever either holds
        // (a colon in the issuer, an empty account).
        result.issuer = *issuerItem;
        result.account = UnicodeText::trimSpaces(QStringView(label).sliced(issuerItem->size() + 1));
    } else {
        QStringList pieces;
        const qsizetype colon = label.indexOf(u':');
        for (const QString& piece :
             colon >= 0 ? QStringList { label.first(colon), label.sliced(colon + 1) } : QStringList { label }) {
            if (!piece.isEmpty())
                pieces.append(UnicodeText::trimSpaces(piece));
        }
        // Trimmed like the pieces, so that the account reads back alike after the issuer is
        // written in front of it.
        result.account = UnicodeText::trimSpaces(label);
        if (issuerItem) {
            result.issuer = *issuerItem;
            if (pieces.size() == 2)
                result.account = pieces[1];
        } else if (pieces.size() == 2) {
            result.issuer = pieces[0];
            result.account = pieces[1];
        }
    }

    if (const std::optional<QString> digits = queryValue(items, u"digits")) {
        const std::optional<qint64> value = decimalInteger(*digits);
        if (!value || *value < 6 || *value > 8)
            throw TOTPAccountError(TOTPAccountError::unsupportedDigits);
        result.digits = static_cast<int>(*value);
    }

    if (const std::optional<QString> period = queryValue(items, u"period")) {
        const std::optional<qint64> value = decimalInteger(*period);
        if (!value || *value < 1 || *value > INT_MAX)
            throw TOTPAccountError(TOTPAccountError::invalidPeriod);
        result.period = static_cast<int>(*value);
    }

    if (const std::optional<QString> algorithm = queryValue(items, u"algorithm")) {
        const std::optional<TOTPAlgorithm> value = totpAlgorithmFromRawValue(algorithm->toUpper().remove(u'-'));
        if (!value)
            throw TOTPAccountError(TOTPAccountError::unsupportedAlgorithm);
        result.algorithm = *value;
    }
    return result;
}

QString TOTPAccount::uri() const
{
    // Without an issuer, a colon in the account would end an issuer when read back: such a label
    // starts with ":", and an empty issuer item says so.
    const bool withIssuer = !issuer.isEmpty() || account.contains(u':');
    const QString label = withIssuer ? issuer + u':' + account : account;
    QString text
        = QStringLiteral("otpauth://totp/") + encodedLabel(label) + QStringLiteral("?secret=") + base32Encode(secret);
    if (withIssuer)
        text += QStringLiteral("&issuer=")
            + UrlComponents::addingPercentEncoding(issuer, UrlComponents::Part::queryValue);
    text += QStringLiteral("&algorithm=") + rawValue(algorithm);
    text += QStringLiteral("&digits=") + QString::number(digits);
    text += QStringLiteral("&period=") + QString::number(period);
    return text;
}

QString TOTPAccount::displayName() const
{
    if (!issuer.isEmpty() && !account.isEmpty())
        return issuer + QStringLiteral(" \u00B7 ") + account;
    if (!issuer.isEmpty())
        return issuer;
    return account;
}

std::uint64_t TOTPAccount::counter(Timestamp date, int period)
{
    const double steps = std::floor(unixSecondsFrom(date) / periodSeconds(period));
    if (steps >= 18446744073709551615.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(steps);
}

int TOTPAccount::secondsRemaining(Timestamp date, int period)
{
    const double p = periodSeconds(period);
    const double t = unixSecondsFrom(date);
    const double r = std::isfinite(t) ? std::trunc(std::fmod(t, p)) : 0.0;
    return static_cast<int>(p - r);
}

QString TOTPAccount::code(QByteArrayView secret, std::uint64_t counter, int digits, TOTPAlgorithm algorithm)
{
    // One MAC per hash and thread, keyed for this code only: the key's state never outlives the call.
    thread_local TOTPMac macs[]
        = { TOTPMac(TOTPAlgorithm::sha1), TOTPMac(TOTPAlgorithm::sha256), TOTPMac(TOTPAlgorithm::sha512) };
    TOTPMac* mac = &macs[0];
    for (TOTPMac& candidate : macs) {
        if (candidate.algorithm() == algorithm)
            mac = &candidate;
    }
    if (!mac->setKey(secret))
        return QString();
    QString text = mac->code(counter, digits);
    mac->clearKey();
    return text;
}
