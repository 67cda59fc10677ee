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
    writeEncoded(path, plain, key);
}

void writeEncoded(const QString& path, QByteArrayView json, const SymmetricKey& key)
{
    AtomicFile::write(path, AesGcm::seal(json, key));
}

std::optional<Json::Value> read(const QString& path, const SymmetricKey& key)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("read"), path, EIO);
    const QByteArray sealed = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SystemError(QStringLiteral("read"), path, EIO);
    QByteArray plain = AesGcm::open(SealedBox::fromCombined(sealed), key);
    const ScopedWipe wipePlain([&] { secureWipe(plain); });
    return Json::decode(plain);
}

} // namespace SealedJsonFile
