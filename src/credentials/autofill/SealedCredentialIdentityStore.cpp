/*
 * Keeps the login suggestions in one sealed JSON file and tells whether the AutoFill host counts
 * as turned on. Replacing the list needs the current vault key, while removing it just unlinks the
 * file. The static reader takes its path and key from the caller, so it needs no store object.
 * Writer and reader must agree on formatVersion and on the two keys, version and identities.
 */
#include "credentials/autofill/SealedCredentialIdentityStore.h"

#include "credentials/autofill/AutoFillSharedStore.h"
#include "platform/paths/AppPaths.h"
#include "vault/crypto/SealedJsonFile.h"
#include "vault/crypto/VaultCrypto.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <unistd.h>

namespace {

// The reader demands exactly this number, so raising it makes files already written unreadable
// until the list is replaced.
constexpr qint64 formatVersion = 1;

} // namespace

SealedCredentialIdentityStore::SealedCredentialIdentityStore(QString directory, QString hostProgram)
    : m_directory(std::move(directory))
    , m_hostProgram(std::move(hostProgram))
{
}

QString SealedCredentialIdentityStore::hostProgram() const
{
    if (!m_hostProgram.isEmpty())
        return m_hostProgram;
    // Worked out at the call and not in the constructor, because Qt knows the program's folder
    // only once the application object exists.
    return QCoreApplication::applicationDirPath() + QLatin1String("/moravelle-autofill");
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
    // Checked before the setting, so a flag left behind by a host that has since been removed does
    // not count.
    if (!QFileInfo(hostProgram()).isExecutable())
        return false;
    try {
        AutoFillSharedStore store;
        return store.defaults().boolean(AutoFillSharedStore::hostEnabledKey);
    } catch (const std::exception&) {
        // Settings that cannot be reached read as not enabled, so the caller gets an answer and
        // not an exception.
        return false;
    }
}

bool SealedCredentialIdentityStore::requestToTurnOn()
{
    const QString program = hostProgram();
    if (!QFileInfo(program).isExecutable())
        return false;
    QProcess host;
    // The host's output goes to this program's own output channels, so there is nothing to read
    // from the process here.
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(program, { QStringLiteral("configure") });
    // The user may take their time with the host's window.
    host.waitForFinished(-1);
    // The host's exit code is not looked at. Whether it failed to start, was cancelled or was
    // confirmed, the answer is what the settings say now.
    return isEnabled();
}

void SealedCredentialIdentityStore::replaceCredentialIdentities(const QList<CredentialIdentity>& identities)
{
    // Fetched first, so that a locked vault fails before anything is built and the existing file
    // stays as it is.
    const auto key = currentVaultKey.load();
    if (!key)
        throw CryptoError(CryptoError::keyMissing);

    // Thousands of suggestions: a tree of them costs more than writing their text straight out.
    qsizetype size = 64;
    // A flat 160 per entry stands for all but the three texts: texts of 11, 16 and 6 characters
    // add 193.
    for (const auto& identity : identities)
        size += 160 + identity.serviceIdentifier.size() + identity.user.size() + identity.label.size();
    JsonWriter writer = SealedJsonFile::makeWriter(size);
    writer.beginObject();
    writer.put("version", formatVersion);
    writer.key("identities");
    writer.beginArray();
    for (const auto& identity : identities)
        identity.write(writer);
    writer.endArray();
    writer.endObject();
    // An empty list still writes a file, one with an empty array; removeAllCredentialIdentities is
    // what takes the file away.
    SealedJsonFile::write(filePath(), writer, *key);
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
    // Older and newer versions are refused alike, before the list is looked at.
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
