/*
 * Checks the URL that a LinkPairingCode produces: the order of its query items, the key's Base64
 * form and the escaping of device names. Exact text is compared for single codes, while a range of
 * names is sent through Python's URL parser and must come back unchanged. The last test covers
 * equality of codes.
 */
#include "services/link/pairing/LinkPairingCode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

namespace linkpairingcodetest {

// The bytes 00 to 1f, the secret of the protocol's test vectors.
LinkSecret counting()
{
    return LinkSecret(QByteArray::fromHex("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0"));
}

// Written in lower case here, while the URLs are expected to carry it in upper case.
const QUuid host = QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));

// Splits each URL with Python's urllib, a decoder written without our encoder in mind, and
// returns per URL its scheme, host, path and the query items in order.
QJsonArray decodedByPython(const QList<QUrl>& urls)
{
    // The parser is set to be strict: a malformed item or invalid UTF-8 raises an exception, which
    // shows below as an exit code other than 0. Blank values are kept, so an empty name still
    // yields its item.
    static const QString script = QStringLiteral(R"(
import json, sys, urllib.parse
out = []
for url in sys.argv[1:]:
    parts = urllib.parse.urlsplit(url)
    items = urllib.parse.parse_qsl(parts.query, keep_blank_values=True, strict_parsing=True, errors="strict")
    out.append({"scheme": parts.scheme, "host": parts.netloc, "path": parts.path, "items": items})
print(json.dumps(out))
)");
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // The function returns a value, which rules out the ASSERT macros; it goes on after a failure,
    // and the caller's check of the size stops the test.
    EXPECT_FALSE(python.isEmpty()) << "python3 is not on PATH";
    QStringList arguments { QStringLiteral("-c"), script };
    for (const QUrl& url : urls)
        arguments.append(QString::fromLatin1(url.toEncoded()));
    QProcess process;
    process.start(python, arguments);
    // -1 waits without a time limit. Output that is not JSON becomes an empty array in the return
    // below.
    EXPECT_TRUE(process.waitForFinished(-1)) << qPrintable(process.errorString());
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

} // namespace linkpairingcodetest

TEST(LinkPairingCodeTest, UrlCarriesVersionKeyIdentityAndNameInThatOrder)
{
    const LinkPairingCode code { linkpairingcodetest::counting(), linkpairingcodetest::host,
                                 QStringLiteral("Jane’s PC & Co+1") };

    // The name's own "&" would otherwise begin a new item and its "+" would be read as a space,
    // hence %26 and %2B. The curly apostrophe becomes its three UTF-8 bytes.
    EXPECT_EQ(code.url().toEncoded(),
              "moravelle://pair?v=2&k=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"
              "&m=1B4E28BA-2FA1-11D2-883F-0016D3CCA427&d=Jane%E2%80%99s%20PC%20%26%20Co%2B1");
}

TEST(LinkPairingCodeTest, KeyUsesTheUrlSafeAlphabetWithoutPadding)
{
    // Standard Base64 of these bytes is "+/v7" repeated, ending "+/s=".
    const LinkPairingCode code { LinkSecret(QByteArray(32, '\xfb')), linkpairingcodetest::host, QStringLiteral("x") };

    const QByteArray url = code.url().toEncoded();
    // Cuts out what stands between "&k=", three characters long, and the next "&".
    const QByteArray key = url.mid(url.indexOf("&k=") + 3).split('&').constFirst();
    // 32 bytes are ten groups of three, giving 40 characters, and two bytes more, giving 3: 43
    // without padding.
    EXPECT_EQ(key, QByteArray("-_v7").repeated(10) + "-_s");
    EXPECT_EQ(key.size(), 43);
}

TEST(LinkPairingCodeTest, AnyNameDecodesBackUnchanged)
{
    // Covers several scripts, an emoji beyond 16 bits, a literal percent sign, the delimiters of a
    // URL, spaces at both ends and the empty name.
    const QString names[] = {
        QStringLiteral("Jane’s PC & Co+1"), QStringLiteral("Rechner von Jürgen"),
        QStringLiteral("Компьютер Анны"),   QStringLiteral("李的电脑"),
        QStringLiteral("🚀 Lab 100%"),       QStringLiteral("a=b&c=d#e?f/g;h"),
        QStringLiteral("  spaced  "),       QString(),
    };
    QList<QUrl> urls;
    for (const QString& name : names)
        urls.append(LinkPairingCode { linkpairingcodetest::counting(), linkpairingcodetest::host, name }.url());

    const QJsonArray decoded = linkpairingcodetest::decodedByPython(urls);

    // The loop uses the same index for names, so a differing size has to end the test here.
    ASSERT_EQ(decoded.size(), qsizetype(std::size(names)));
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QJsonObject url = decoded[i].toObject();
        EXPECT_EQ(url[u"scheme"].toString(), QStringLiteral("moravelle"));
        EXPECT_EQ(url[u"host"].toString(), QStringLiteral("pair"));
        EXPECT_EQ(url[u"path"].toString(), QString());
        const QJsonArray items = url[u"items"].toArray();
        // Four items also for names that contain "&" or "=", and for the empty one.
        ASSERT_EQ(items.size(), 4);
        const QStringList expected[] = {
            { QStringLiteral("v"), QStringLiteral("2") },
            { QStringLiteral("k"), QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8") },
            { QStringLiteral("m"), QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427") },
            { QStringLiteral("d"), names[i] },
        };
        // The script's pairs arrive as arrays of two strings, so each is compared as a list of
        // name and value.
        for (qsizetype item = 0; item < 4; ++item)
            EXPECT_EQ(items[item].toArray().toVariantList(),
                      QVariantList(expected[item].cbegin(), expected[item].cend()));
    }
}

// One field is changed at a time; the last comparison shows that the name's letter case counts.
TEST(LinkPairingCodeTest, CodesAreEqualOnlyWhenAllThreeFieldsAre)
{
    const LinkPairingCode code { linkpairingcodetest::counting(), linkpairingcodetest::host, QStringLiteral("A") };

    EXPECT_EQ(code,
              (LinkPairingCode { linkpairingcodetest::counting(), linkpairingcodetest::host, QStringLiteral("A") }));
    EXPECT_NE(code,
              (LinkPairingCode { LinkSecret(QByteArray(32, '\0')), linkpairingcodetest::host, QStringLiteral("A") }));
    EXPECT_NE(code, (LinkPairingCode { linkpairingcodetest::counting(), QUuid::createUuid(), QStringLiteral("A") }));
    EXPECT_NE(code,
              (LinkPairingCode { linkpairingcodetest::counting(), linkpairingcodetest::host, QStringLiteral("a") }));
}

} // namespace
