/*
 * Decodes an image to grayscale, collects the non-empty texts of the valid QR codes found in it,
 * and picks the first that parses as a TOTP account. Unreadable images and decoder exceptions give
 * an empty list, so callers see them as no code.
 */
#include "credentials/QRCodeReader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

// Results give their text as UTF-8.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

QStringList QRCodeReader::payloads(const QByteArray& imageBytes)
{
    QBuffer buffer;
    buffer.setData(imageBytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A failed read gives a null image, which stays null through the conversion and is caught
    // below.
    const QImage image = reader.read().convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        return {};

    // The view borrows the pixels, so the image must outlive it. QImage pads rows to 4 bytes: a
    // width of 101 has a stride of 104.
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
