/*
 * Finds the web domain for a service name the user typed. A name that normalizedDomain accepts as
 * a website is the answer itself; otherwise the name is trimmed, lower-cased and looked up in a
 * fixed table. The lookup is exact, so a name with further words finds nothing there. No domain is
 * guessed: an unknown service gives no value.
 */
#include "credentials/services/ServiceDomains.h"

#include "credentials/services/WebsiteDomain.h"

#include <QVarLengthArray>

const QHash<QString, QString>& knownServiceDomains()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. Keys must be lower case and without outer spaces, since domainForService looks them
    // up in that form. The domain cannot be derived from the key: steam leads to steampowered.com
    // and twitch to twitch.tv.
    static const QHash<QString, QString> table = {
        { QStringLiteral("adobe"), QStringLiteral("adobe.com") },
        { QStringLiteral("airbnb"), QStringLiteral("airbnb.com") },
        { QStringLiteral("amazon"), QStringLiteral("amazon.com") },
        { QStringLiteral("atlassian"), QStringLiteral("atlassian.com") },
        { QStringLiteral("bitbucket"), QStringLiteral("bitbucket.org") },
        { QStringLiteral("booking"), QStringLiteral("booking.com") },
        { QStringLiteral("discord"), QStringLiteral("discord.com") },
        { QStringLiteral("dropbox"), QStringLiteral("dropbox.com") },
        { QStringLiteral("ebay"), QStringLiteral("ebay.com") },
        { QStringLiteral("epicgames"), QStringLiteral("epicgames.com") },
        { QStringLiteral("etsy"), QStringLiteral("etsy.com") },
        { QStringLiteral("facebook"), QStringLiteral("facebook.com") },
        { QStringLiteral("github"), QStringLiteral("github.com") },
        { QStringLiteral("gitlab"), QStringLiteral("gitlab.com") },
        { QStringLiteral("google"), QStringLiteral("google.com") },
        { QStringLiteral("heroku"), QStringLiteral("heroku.com") },
        { QStringLiteral("instagram"), QStringLiteral("instagram.com") },
        { QStringLiteral("linkedin"), QStringLiteral("linkedin.com") },
        { QStringLiteral("medium"), QStringLiteral("medium.com") },
        { QStringLiteral("microsoft"), QStringLiteral("microsoft.com") },
        { QStringLiteral("mozilla"), QStringLiteral("mozilla.org") },
        { QStringLiteral("netflix"), QStringLiteral("netflix.com") },
        { QStringLiteral("outlook"), QStringLiteral("outlook.com") },
        { QStringLiteral("paypal"), QStringLiteral("paypal.com") },
        { QStringLiteral("pinterest"), QStringLiteral("pinterest.com") },
        { QStringLiteral("quora"), QStringLiteral("quora.com") },
        { QStringLiteral("reddit"), QStringLiteral("reddit.com") },
        { QStringLiteral("shopify"), QStringLiteral("shopify.com") },
        { QStringLiteral("slack"), QStringLiteral("slack.com") },
        { QStringLiteral("snapchat"), QStringLiteral("snapchat.com") },
        { QStringLiteral("spotify"), QStringLiteral("spotify.com") },
        { QStringLiteral("steam"), QStringLiteral("steampowered.com") },
        { QStringLiteral("stripe"), QStringLiteral("stripe.com") },
        { QStringLiteral("telegram"), QStringLiteral("telegram.org") },
        { QStringLiteral("tiktok"), QStringLiteral("tiktok.com") },
        { QStringLiteral("tumblr"), QStringLiteral("tumblr.com") },
        { QStringLiteral("twitch"), QStringLiteral("twitch.tv") },
        { QStringLiteral("twitter"), QStringLiteral("twitter.com") },
        { QStringLiteral("uber"), QStringLiteral("uber.com") },
        { QStringLiteral("whatsapp"), QStringLiteral("whatsapp.com") },
        { QStringLiteral("wikipedia"), QStringLiteral("wikipedia.org") },
        { QStringLiteral("wordpress"), QStringLiteral("wordpress.com") },
        { QStringLiteral("yahoo"), QStringLiteral("yahoo.com") },
        { QStringLiteral("youtube"), QStringLiteral("youtube.com") },
    };
    return table;
}

std::optional<QString> domainForService(QStringView serviceName)
{
    // Asked first, so a name that is itself a website wins and the table is not consulted.
    if (std::optional<QString> domain = normalizedDomain(serviceName))
        return domain;
    const QStringView trimmed = serviceName.trimmed();
    // Plain ASCII is lower-cased in place of a new text.
    QVarLengthArray<QChar, 64> lower;
    for (const QChar c : trimmed) {
        // The first character beyond ASCII gives up the short way. The emptied buffer is then
        // shorter than the trimmed name, which holds at least that character, and this sends the
        // name to Qt's toLower below.
        if (c.unicode() >= 0x80) {
            lower.clear();
            break;
        }
        // Moves A-Z by the distance between the two alphabets: G is 71, and 71 - 65 + 97 = 103 is
        // g.
        lower.append(c >= u'A' && c <= u'Z' ? QChar(c.unicode() - u'A' + u'a') : c);
    }
    // Equal sizes mean that all characters were ASCII: " GitHub " trims to 6 characters, 6 were
    // lower-cased, and the key is github. An empty name also takes this way and finds nothing. The
    // key borrows the buffer without copying, so it must not outlive lower.
    const QString key = lower.size() == trimmed.size() ? QString::fromRawData(lower.constData(), lower.size())
                                                       : trimmed.toString().toLower();
    const auto found = knownServiceDomains().constFind(key);
    if (found == knownServiceDomains().cend())
        return std::nullopt;
    return *found;
}
