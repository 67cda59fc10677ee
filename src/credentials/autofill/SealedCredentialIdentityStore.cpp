#include "credentials/autofill/SealedCredentialIdentityStore.h"

#include "platform/paths/AppPaths.h"
#include "vault/crypto/SealedJsonFile.h"
#include "vault/crypto/VaultCrypto.h"

#include <QFile>
#include <cerrno>
#include <unistd.h>

namespace {

constexpr qint64 formatVersion = 1;

} // namespace

SealedCredentialIdentityStore::SealedCredentialIdentityStore(QString directory)
    : m_directory(std::move(directory))
{
}

QString SealedCredentialIdentityStore::directory() const
{
    return m_directory.isEmpty() ? AppPaths::groupDir() : m_directory;
}

QString SealedCredentialIdentityStore::filePath() const
{
    return directory() + QLatin1Char('/') + fileName;
}

bool SealedCredentialIdentityStore::isEnabled()
{
    // Until an AutoFill host exists on this system, nothing can offer the suggestions.
    return false;
}

bool SealedCredentialIdentityStore::requestToTurnOn()
{
    return isEnabled();
}

void SealedCredentialIdentityStore::replaceCredentialIdentities(const QList<CredentialIdentity>& identities)
{
    const auto key = currentVaultKey.load();
    if (!key)
        throw CryptoError(CryptoError::keyMissing);

    Json::Value list = Json::Value::array();
    for (const auto& identity : identities)
        list.push_back(identity.toJson());
    Json::Value object = Json::Value::object();
    Json::put(object, "version", formatVersion);
    object["identities"] = std::move(list);

    SealedJsonFile::write(filePath(), object, *key);
}

void SealedCredentialIdentityStore::removeAllCredentialIdentities()
{
    const QByteArray path = QFile::encodeName(filePath());
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        throw SystemError(QStringLiteral("remove"), QFile::decodeName(path), errno);
}

QList<CredentialIdentity> SealedCredentialIdentityStore::readIdentities(const QString& path, const SymmetricKey& key)
{
    const auto stored = SealedJsonFile::read(path, key);
    if (!stored)
        return {};
    const Json::Value& object = *stored;
    if (!object.is_object())
        throw Json::JsonError(Json::JsonError::wrongType, "identities");
    if (Json::required(Json::integer(object, "version"), "version") != formatVersion)
        throw Json::JsonError(Json::JsonError::wrongType, "version");
    const auto list = object.find("identities");
    if (list == object.end() || !list->is_array())
        throw Json::JsonError(Json::JsonError::missingKey, "identities");
    QList<CredentialIdentity> identities;
    for (const auto& element : *list)
        identities.append(CredentialIdentity::fromJson(element));
    return identities;
}
