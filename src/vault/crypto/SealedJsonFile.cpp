/*
 * Stores one JSON value as an AES-GCM sealed file and reads it back. A value tree is encoded into
 * a temporary buffer, sealed into a second one and written; a writer's text is instead sealed
 * where it stands, between the room kept for nonce and tag. Reading takes the whole file, splits
 * and authenticates it, and only then decodes the JSON.
 */
#include "vault/crypto/SealedJsonFile.h"

#include "common/AtomicFile.h"
#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"
#include "vault/crypto/AesGcm.h"

#include <QFile>
#include <cerrno>

namespace SealedJsonFile {

void write(const QString& path, const Json::Value& value, const SymmetricKey& key)
{
    QByteArray plain = Json::encode(value);
    const ScopedWipe wipePlain([&] { secureWipe(plain); });
    AtomicFile::write(path, AesGcm::seal(plain, key));
}

JsonWriter makeWriter(qsizetype expectedSize)
{
    // 12 bytes before the text and 16 after it: 100 bytes of text give a frame of 128.
    return JsonWriter(expectedSize, AesGcm::nonceSize, AesGcm::tagSize);
}

void write(const QString& path, JsonWriter& writer, const SymmetricKey& key)
{
    // Without that room the nonce and the tag would land on the text.
    if (writer.roomBefore() != AesGcm::nonceSize || writer.roomAfter() != AesGcm::tagSize)
        throw CipherError(CipherError::incorrectParameterSize);
    const std::span<char> frame = writer.framed();
    AesGcm::sealInPlace(frame, key);
    AtomicFile::write(path, QByteArrayView(frame.data(), static_cast<qsizetype>(frame.size())));
}

std::optional<Json::Value> read(const QString& path, const SymmetricKey& key)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("read"), path, EIO);
    const QByteArray sealed = file.readAll();
    // `readAll` returns whatever it got before a failure, so only the error state tells a broken
    // read from a short file.
    if (file.error() != QFileDevice::NoError)
        throw SystemError(QStringLiteral("read"), path, EIO);
    QByteArray plain = AesGcm::open(SealedBox::fromCombined(sealed), key);
    const ScopedWipe wipePlain([&] { secureWipe(plain); });
    return Json::decode(plain);
}

} // namespace SealedJsonFile
