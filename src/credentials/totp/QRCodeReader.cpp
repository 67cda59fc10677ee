#include "credentials/totp/QRCodeReader.h"

#include "platform/decoding/GuardedDecoder.h"

#include <QImage>
#include <QPainter>

// Results give their text as UTF-8.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace {

// Larger images are read scaled down to this (Qt's default decoding limit, 256 MB of 32-bit
// pixels), which the modules of any code that fits a screen survive.
constexpr qint64 maxPixels = qint64(64) * 1024 * 1024;
// No side is brought down for its own sake.
constexpr int maxSide = 1 << 16;

// Transparent pixels turn black in grey: a dark code on a transparent background would vanish.
QImage onWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

} // namespace

QStringList QRCodeReader::payloads(const QByteArray& imageBytes)
{
    // The vault's own decoding, in the guarded decoder: HEIC included, upright, and within its
    // limits.
    const QImage image = onWhite(GuardedDecoder::decodeImage(imageBytes, maxSide, maxPixels))
                             .convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        return {};

    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(image.bytesPerLine()));
    const auto hints
        = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setTryRotate(true);
    QStringList texts;
    try {
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
            if (!result.isValid() || result.format() != ZXing::BarcodeFormat::QRCode)
                continue;
            const std::string text = result.text();
            if (!text.empty())
                texts.append(QString::fromStdString(text));
        }
    } catch (const std::exception&) {
        // A decoder failure on a damaged image reads as no code at all.
        return {};
    }
    return texts;
}

std::optional<TOTPAccount> QRCodeReader::totpAccount(const QByteArray& imageBytes)
{
    for (const QString& payload : payloads(imageBytes)) {
        try {
            return TOTPAccount::parse(payload);
        } catch (const TOTPAccountError&) {
        }
    }
    return std::nullopt;
}
