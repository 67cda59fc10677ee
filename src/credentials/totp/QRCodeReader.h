#pragma once

#include "credentials/totp/TOTPAccount.h"

#include <QByteArray>
#include <QStringList>
#include <optional>

// Reads two-factor setup QR codes from image files (screenshots, picked or dropped files).
class QRCodeReader
{
public:
    // The texts of every QR code in the image, in the order the detector finds them; empty when
    // there is none or the bytes are not an image the vault can decode (Qt's formats and HEIC).
    // Transparent parts count as white; images above 64 million pixels are read scaled down. The
    // image is decoded in the guarded decoder, so this blocks: call it on a worker. Throws
    // DecodeError when the decoder failed or the picture is too large.
    static QStringList payloads(const QByteArray& imageBytes);

    // The account of the first code that reads as an otpauth://totp URI; other codes are skipped.
    static std::optional<TOTPAccount> totpAccount(const QByteArray& imageBytes);
};
