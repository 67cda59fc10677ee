/*
 * Checks that image file bytes lead to the texts of the QR codes in them, and from those to a TOTP
 * account. The tests draw codes, encode them in several image formats and hand the bytes to
 * payloads(), which lists each code's text, or to totpAccount(), which passes over texts that are
 * no TOTP account. Unreadable input gives an empty list or nullopt.
 */
#include "credentials/totp/QRCodeReader.h"

#include "support/HeicFiles.h"
#include "support/QRCodeImages.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

const QString otpauthURI = "otpauth://totp/ACME:alice@example.com?secret=JBFHX9CSUMMI2IFV&issuer=ACME";

QImage sideBySide(const QImage& left, const QImage& right)
{
    QImage image(left.width() + right.width(), std::max(left.height(), right.height()), QImage::Format_RGB32);
    // A new QImage has undefined pixels, and images of unequal height leave a strip uncovered.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, left);
    painter.drawImage(left.width(), 0, right);
    return image;
}

TEST(QRCodeReaderTest, readsOneOtpauthCode)
{
    // JPEG is lossy, so the code must also be found when its edges are no longer sharp.
    for (const char* format : { "PNG", "BMP", "JPEG" }) {
        const QByteArray bytes = imageFileBytes(qrCodeImage(otpauthURI), format);
        EXPECT_EQ(QRCodeReader::payloads(bytes), QStringList { otpauthURI }) << format;
        const std::optional<TOTPAccount> account = QRCodeReader::totpAccount(bytes);
        ASSERT_TRUE(account.has_value()) << format;
        EXPECT_EQ(account->issuer, "ACME");
        EXPECT_EQ(account->account, "alice@example.com");
    }
}

TEST(QRCodeReaderTest, skipsCodesThatAreNotAccounts)
{
    const QString link = "https://example.com/setup";
    const QByteArray bytes = imageFileBytes(sideBySide(qrCodeImage(link), qrCodeImage(otpauthURI)), "PNG");
    const QStringList payloads = QRCodeReader::payloads(bytes);
    // Only the size and the presence of the link are checked, so the order in which the two codes
    // are found is left open.
    EXPECT_EQ(payloads.size(), 2);
    EXPECT_TRUE(payloads.contains(link));
    const std::optional<TOTPAccount> account = QRCodeReader::totpAccount(bytes);
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->uri(), TOTPAccount::parse(otpauthURI).uri());
}

TEST(QRCodeReaderTest, readsADarkCodeOnATransparentBackground)
{
    // Qt::transparent is black with zero alpha: a reader that merely dropped the alpha channel
    // would see a dark code on a dark ground.
    const QByteArray bytes = imageFileBytes(qrCodeImage(otpauthURI, Qt::transparent), "PNG");
    EXPECT_EQ(QRCodeReader::payloads(bytes), QStringList { otpauthURI });
}

TEST(QRCodeReaderTest, readsHeic)
{
    const QByteArray bytes = heicWithOrientation(qrCodeImage(otpauthURI));
    EXPECT_EQ(QRCodeReader::payloads(bytes), QStringList { otpauthURI });
    // The HEIC decoding limits hold here too.
    EXPECT_TRUE(QRCodeReader::payloads(heicBomb()).isEmpty());
}

// A screenshot of a large screen, 8400 x 8400 pixels: as 32-bit pixels it is above the 256 MB
// that Qt decodes by default.
TEST(QRCodeReaderTest, readsImagesAboveQtsDefaultMemoryLimit)
{
    // With 3 bytes per pixel this image takes about 202 MiB, but 8400 * 8400 * 4 bytes are about
    // 269 MiB.
    QImage screen(8400, 8400, QImage::Format_RGB888);
    screen.fill(Qt::white);
    // The temporary painter ends with this statement, so drawing is finished before the image is
    // encoded.
    QPainter(&screen).drawImage(5000, 3000, qrCodeImage(otpauthURI, Qt::white, 12));
    const QByteArray bytes = imageFileBytes(screen, "JPEG");
    // Frees the large pixel buffer before the reader decodes its own copy.
    screen = QImage();
    EXPECT_EQ(QRCodeReader::payloads(bytes), QStringList { otpauthURI });
}

TEST(QRCodeReaderTest, givesNothing)
{
    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // The rows stop at different stages: "hotp" is a well-formed code of an unsupported type,
    // "noCode" a good image without a code, and the others are not complete images. The 200 bytes
    // of the truncated file still begin with the PNG signature.
    const std::pair<const char*, QByteArray> cases[] = {
        { "hotp", imageFileBytes(qrCodeImage("otpauth://hotp/ACME:alice?secret=JBFHX9CSUMMI2IFV&counter=0"), "PNG") },
        { "noCode", imageFileBytes(blank, "PNG") },
        { "notAnImage", QByteArray("this is not an image at all") },
        { "truncatedPNG", imageFileBytes(qrCodeImage(otpauthURI), "PNG").first(200) },
        { "empty", QByteArray() },
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(QRCodeReader::totpAccount(bytes), std::nullopt) << name;
    EXPECT_TRUE(QRCodeReader::payloads(QByteArray("not an image")).isEmpty());
}

} // namespace
