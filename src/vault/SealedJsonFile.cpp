/*
 * Keeps one JSON value in a file sealed with AES-GCM: write encodes, seals and stores, and read
 * undoes these steps in reverse. A missing file gives no value, while one that cannot be read
 * throws, so callers can tell the two apart.
 */
#include "vault/SealedJsonFile.h"

#include "common/AtomicFile.h"
#include "vault/AesGcm.h"

#include <QFile>
#include <cerrno>

namespace SealedJsonFile {

void write(const QString& path, const Json::Value& value, const SymmetricKey& key)
{
    QByteArray plain = Json::encode(value);
    const QByteArray sealed = AesGcm::seal(plain, key);
    plain.fill('\0');
    AtomicFile::write(path, sealed);
}

std::optional<Json::Value> read(const QString& path, const SymmetricKey& key)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("read"), path, EIO);
    const QByteArray sealed = file.readAll();
    // readAll returns whatever it got, so only the error state shows a read that broke off.
    if (file.error() != QFileDevice::NoError)
        throw SystemError(QStringLiteral("read"), path, EIO);
    QByteArray plain = AesGcm::open(SealedBox::fromCombined(sealed), key);
    Json::Value value = Json::decode(plain);
    plain.fill('\0');
    return value;
}

} // namespace SealedJsonFile
