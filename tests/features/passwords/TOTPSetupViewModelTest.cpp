/*
 * Tests the setup view model without a sheet: a method is chosen, its input is set, and
 * makeAccount gives an account or leaves an error message. Links and setup keys are parsed at that
 * call, while a QR image is read beforehand by detectQRCode on a worker and its result kept in
 * detected(). The three inputs are held side by side, and the current method decides which one
 * makeAccount uses.
 */
#include "features/passwords/TOTPSetupViewModel.h"

#include "support/HostileFiles.h"
#include "support/QRCodeImages.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString invalidSetup
    = QStringLiteral("That isn't a valid two-factor setup. Check the link or key and try again.");
const QString noCode = QStringLiteral("No two-factor QR code was found in that image.");

// Takes text of any kind, so a test can also build a readable QR code that holds no two-factor
// setup.
QByteArray qrFile(const QString& uri)
{
    return imageFileBytes(qrCodeImage(uri), "png");
}

// Detection runs on a worker: waits until its result is applied.
void detectAndWait(TOTPSetupViewModel& model, const QByteArray& bytes)
{
    // This future belongs to this call's image, even if an earlier detection is still running.
    // Events are handled between the checks, so results posted to this thread can arrive.
    const QFuture<void> detection = model.detectQRCode(bytes);
    while (!detection.isFinished())
        QTest::qWait(5);
}

} // namespace

TEST(TOTPSetupViewModelTest, MethodsHaveTheirRawValuesAndTitlesInPickerOrder)
{
    using Method = TOTPSetupViewModel::Method;
    const std::tuple<Method, const char*, const char*> cases[] = {
        { Method::qrImage, "qrImage", "QR Image" },
        { Method::link, "link", "Link" },
        { Method::setupKey, "setupKey", "Setup Key" },
    };
    for (const auto& [method, raw, title] : cases) {
        EXPECT_EQ(TOTPSetupViewModel::rawValue(method), QString::fromLatin1(raw));
        EXPECT_EQ(TOTPSetupViewModel::methodFromRawValue(QString::fromLatin1(raw)), method);
        EXPECT_EQ(TOTPSetupViewModel::title(method), QString::fromLatin1(title));
    }
    // Raw values are case sensitive: "qrImage" is known, "QRImage" gives no method.
    EXPECT_FALSE(TOTPSetupViewModel::methodFromRawValue(u"QRImage"));
}

TEST(TOTPSetupViewModelTest, LinksAndSetupKeysMakeAccountsOrTheGenericError)
{
    using Method = TOTPSetupViewModel::Method;
    const struct
    {
        const char* name;
        Method method;
        QString text;
        // Decides both expectations below: an account and no error, or no account and the generic
        // message.
        bool accepted;
    } cases[] = {
        { "empty link", Method::link, QString(), false },
        { "link with a leading space and a trailing line break", Method::link,
          QStringLiteral(" otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME\n"), true },
        { "hotp link", Method::link, QStringLiteral("otpauth://hotp/ACME:alice?secret=JBFHX9CSUMMI2IFV&counter=1"),
          false },
        { "key in lower case with spaces and hyphens", Method::setupKey, QStringLiteral("jbsw y3dp-ehpk 3pxp"), true },
        { "empty key", Method::setupKey, QString(), false },
        { "key of spaces only", Method::setupKey, QStringLiteral("   "), false },
    };
    for (const auto& c : cases) {
        TOTPSetupViewModel model(QStringLiteral("ACME"), QStringLiteral("alice"));
        model.setMethod(c.method);
        (c.method == Method::link ? model.setLink(c.text) : model.setSetupKey(c.text));
        const std::optional<TOTPAccount> account = model.makeAccount();
        EXPECT_EQ(account.has_value(), c.accepted) << c.name;
        EXPECT_EQ(model.errorMessage(), c.accepted ? std::nullopt : std::optional(invalidSetup)) << c.name;
        if (account) {
            EXPECT_EQ(account->issuer, QStringLiteral("ACME")) << c.name;
            EXPECT_EQ(account->account, QStringLiteral("alice")) << c.name;
            // Base32 carries 5 bits per character, so the 16 characters give 80 bits, or 10 bytes:
            // the six of "Hello!" and four more. The lower case key with spaces and hyphens must
            // give the same bytes.
            EXPECT_EQ(account->secret, QByteArray("Hello!\xde\xad\xbe\xef")) << c.name;
        }
    }
}

TEST(TOTPSetupViewModelTest, SetupKeysTrimOnlySpacesAndTabsAndKeepEmptyNames)
{
    // The issuer has spaces and tabs on both sides and the account ends in a line break, so one
    // account shows both sides of the trimming rule.
    TOTPSetupViewModel model(QStringLiteral(" \tACME \t"), QStringLiteral("alice\n"));
    model.setMethod(TOTPSetupViewModel::Method::setupKey);
    model.setSetupKey(QStringLiteral("JBFHX9CSUMMI2IFV"));
    std::optional<TOTPAccount> account = model.makeAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->issuer, QStringLiteral("ACME"));
    EXPECT_EQ(account->account, QStringLiteral("alice\n")) << "line breaks are not trimmed";
    // A bare key carries no parameters, so digits, period and algorithm take these defaults.
    EXPECT_EQ(account->digits, 6);
    EXPECT_EQ(account->period, 30);
    EXPECT_EQ(account->algorithm, TOTPAlgorithm::sha1);

    model.setIssuer({});
    // Two spaces trim down to an empty name. The setup is still accepted, and the display name has
    // no separator left over.
    model.setAccount(QStringLiteral("  "));
    account = model.makeAccount();
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->displayName().isEmpty());
}

TEST(TOTPSetupViewModelTest, QRImagesReplaceTheEarlierResult)
{
    TOTPSetupViewModel model(QStringLiteral("Other"), QStringLiteral("bob"));
    // No method was set, so this also shows that a new model starts with the QR image, which has a
    // message of its own while nothing was read.
    EXPECT_FALSE(model.makeAccount());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Choose or drop a QR code image first."));

    // Created before the first detection, so that its count covers every change of the result.
    QSignalSpy detected(&model, &TOTPSetupViewModel::detectedChanged);
    detectAndWait(model, qrFile(QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME")));
    ASSERT_TRUE(model.detected());
    EXPECT_EQ(model.detected()->displayName(), QStringLiteral("ACME \u00B7 alice"));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(detected.size(), 1);

    // The same code again announces nothing; the typed names never apply to a read code.
    detectAndWait(model, qrFile(QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME")));
    EXPECT_EQ(detected.size(), 1);
    // A setup key is filled in while the method is still the QR image. It must not replace the
    // code read from the image.
    model.setSetupKey(QStringLiteral("GEZDGNBV"));
    const std::optional<TOTPAccount> account = model.makeAccount();
    ASSERT_TRUE(account);
    // From the code, not the "Other" given to the constructor.
    EXPECT_EQ(account->issuer, QStringLiteral("ACME"));

    // Only the chosen method counts.
    model.setMethod(TOTPSetupViewModel::Method::link);
    model.setLink(QStringLiteral("otpauth://totp/Mail:carol?secret=GEZDGNBV"));
    // This link has no issuer parameter, so the issuer comes from the label: "Mail:carol" gives
    // "Mail".
    EXPECT_EQ(model.makeAccount()->issuer, QStringLiteral("Mail"));
    model.setMethod(TOTPSetupViewModel::Method::qrImage);

    // Bytes that are no image and a readable QR code with an ordinary web address end in the same
    // message.
    for (const QByteArray& bytes : { QByteArray("not an image"), qrFile(QStringLiteral("https://example.com")) }) {
        // Only the newer image counts, whichever is read first.
        model.detectQRCode(qrFile(QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME")));
        // The detection started just before is deliberately not awaited. If its valid code were
        // applied late, detected() would be set below.
        detectAndWait(model, bytes);
        EXPECT_FALSE(model.detected());
        EXPECT_EQ(model.errorMessage(), noCode);
    }
    // Puts a valid code back first, so the check after the oversized image shows that a refused
    // image clears it.
    detectAndWait(model, qrFile(QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME")));
    detectAndWait(model, hugeCanvasGif());
    EXPECT_FALSE(model.detected());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The image is too large to be read."));
}
