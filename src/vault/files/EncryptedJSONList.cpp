/*
 * Reads and writes sealed JSON arrays in the vault folder. Both readers hand their own decrypt
 * step to one template, which tells a missing file from an unreadable one and turns decrypt and
 * decode errors into AudioListError; the writer seals under the current vault key.
 */
#include "vault/files/EncryptedJSONList.h"

#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"
#include "platform/paths/AppPaths.h"
#include "vault/crypto/SealedJsonFile.h"
#include "vault/crypto/VaultCrypto.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace EncryptedJSONList {

QString path(const QString& fileName)
{
    return AppPaths::vaultDir() + QLatin1Char('/') + fileName;
}

namespace {

template<typename Decrypt> std::optional<Json::Value> readArrayWith(const QString& fileName, Decrypt decrypt)
{
    const QString filePath = path(fileName);
    struct stat info
    {
    };
    // lstat does not follow links, so a dangling link counts as present and fails at the open
    // below instead of passing for an empty list.
    if (::lstat(QFile::encodeName(filePath).constData(), &info) != 0 && errno == ENOENT)
        return std::nullopt;

    const auto unreadable = [&] { return AudioListError(fileName); };
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable();
    const QByteArray sealed = file.readAll();
    // readAll returns what it got before an error, so only this check reveals a partial read.
    if (file.error() != QFileDevice::NoError)
        throw unreadable();
    try {
        QByteArray text = decrypt(sealed);
        // Wipes the plaintext on return and on a throw alike.
        const ScopedWipe wipeText([&] { secureWipe(text); });
        Json::Value array = Json::decode(text);
        if (!array.is_array())
            throw unreadable();
        return array;
    } catch (const Error&) {
        throw unreadable();
    }
}

} // namespace

std::optional<Json::Value> readArray(const QString& fileName)
{
    return readArrayWith(fileName, [](const QByteArray& sealed) { return decryptData(sealed); });
}

std::optional<Json::Value> readArray(const QString& fileName, const SymmetricKey& key)
{
    return readArrayWith(fileName, [&key](const QByteArray& sealed) { return decryptData(sealed, key); });
}

void writeArray(const Json::Value& array, const QString& fileName)
{
    const auto key = currentVaultKey.load();
    if (!key)
        throw CryptoError(CryptoError::keyMissing);
    SealedJsonFile::write(path(fileName), array, *key);
}

} // namespace EncryptedJSONList
