/*
 * Puts logins and website overrides on disk as sealed JSON files in one folder under the group
 * directory, and reads the overrides back. The constructor settles the folder's path and opens the
 * settings; the writers then build the JSON, create the folder and hand over to SealedJsonFile.
 * The snapshot's shape is spelled out in toJson, write and writeSnapshotSlices and read by
 * fromJson, so a change to one must be made in all four.
 */
#include "credentials/autofill/AutoFillSharedStore.h"

#include "common/ScopedWipe.h"
#include "platform/paths/AppPaths.h"
#include "vault/crypto/SealedJsonFile.h"

#include <QFile>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

Json::Value AutoFillSharedStore::Snapshot::toJson() const
{
    Json::Value object = Json::Value::object();
    Json::put(object, "version", version);
    Json::Value list = Json::Value::array();
    for (const auto& credential : credentials)
        list.push_back(credential.toJson());
    object["credentials"] = std::move(list);
    return object;
}

void AutoFillSharedStore::Snapshot::write(JsonWriter& writer) const
{
    writer.beginObject();
    writer.put("version", version);
    writer.key("credentials");
    writer.beginArray();
    for (const auto& credential : credentials)
        credential.write(writer);
    writer.endArray();
    writer.endObject();
}

qsizetype AutoFillSharedStore::Snapshot::expectedJsonSize() const
{
    // The starting 64 leaves room for what write puts around the list: without spaces,
    // {"version":1,"credentials":[]} is 30 characters.
    qsizetype size = 64;
    for (const auto& credential : credentials)
        size += credential.expectedJsonSize();
    return size;
}

AutoFillSharedStore::Snapshot AutoFillSharedStore::Snapshot::fromJson(const Json::Value& object)
{
    Snapshot snapshot;
    // The version must be present, but its value is not compared with anything here; a caller that
    // supports certain versions has to check it.
    snapshot.version = Json::required(Json::integer(object, "version"), "version");
    const auto list = object.find("credentials");
    // A missing list and a value that is not an array give the same error. An empty array is fine
    // and yields no credentials.
    if (list == object.end() || !list->is_array())
        throw Json::JsonError(Json::JsonError::missingKey, "credentials");
    for (const auto& element : *list)
        snapshot.credentials.append(AutoFillCredential::fromJson(element));
    return snapshot;
}

AutoFillSharedStore::AutoFillSharedStore()
{
    QString container;
    try {
        container = AppPaths::groupDir();
    } catch (const SystemError&) {
        throw AutoFillStoreError(AutoFillStoreError::unavailable);
    }
    m_directory = container + QLatin1String("/PasswordAutoFill");
    // The settings file lies beside the folder, not in it, so the enabled flag outlives the
    // removal of the folder in disable.
    m_defaults = std::make_unique<Settings>(container + QLatin1Char('/') + appGroup + QLatin1String(".conf"));
}

void AutoFillSharedStore::writeSnapshot(const Snapshot& snapshot, const QString& fileName, const SymmetricKey& key)
{
    // Tens of thousands of logins: a tree of them costs more than opening their fields.
    JsonWriter writer = SealedJsonFile::makeWriter(snapshot.expectedJsonSize());
    snapshot.write(writer);
    // The text is complete before the disk is touched, so a failure while building it leaves the
    // folder as it was.
    createDirectory();
    SealedJsonFile::write(m_directory + QLatin1Char('/') + fileName, writer, key);
}

void AutoFillSharedStore::writeSnapshotSlices(std::span<const QByteArrayView> credentialSlices, const QString& fileName,
                                              const SymmetricKey& key)
{
    qsizetype size = 64;
    // One more byte per slice leaves room for a separating comma: three slices of 200 bytes
    // reserve 64 + 3 * 201 = 667.
    for (const QByteArrayView slice : credentialSlices)
        size += slice.size() + 1;
    JsonWriter writer = SealedJsonFile::makeWriter(size);
    writer.beginObject();
    // The slices carry no version of their own, so the default of a new Snapshot is written, as
    // writeSnapshot does for an untouched one.
    writer.put("version", Snapshot().version);
    writer.key("credentials");
    writer.beginArray();
    for (const QByteArrayView slice : credentialSlices)
        writer.elements(slice);
    writer.endArray();
    writer.endObject();
    createDirectory();
    SealedJsonFile::write(m_directory + QLatin1Char('/') + fileName, writer, key);
}

void AutoFillSharedStore::writeDomains(const QMap<QString, QString>& domains, const QString& fileName,
                                       const SymmetricKey& key)
{
    Json::Value object = Json::Value::object();
    for (auto it = domains.cbegin(); it != domains.cend(); ++it)
        object[it.key().toStdString()] = it.value().toStdString();
    writeSealed(std::move(object), fileName, key);
}

void AutoFillSharedStore::writeSealed(Json::Value&& value, const QString& fileName, const SymmetricKey& key)
{
    // Set up before the folder is created, so that a failing mkdir wipes the value too. The value
    // is never moved from here, so it is the caller's own object that gets wiped.
    const ScopedWipe wipeValue([&] { Json::wipe(value); });
    createDirectory();
    SealedJsonFile::write(m_directory + QLatin1Char('/') + fileName, value, key);
}

void AutoFillSharedStore::createDirectory()
{
    const QByteArray folder = QFile::encodeName(m_directory);
    // Makes the last level only, so the group directory must exist already. Mode 0700 keeps other
    // users out; a folder left by an earlier write counts as success.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        throw SystemError(QStringLiteral("create the folder"), m_directory, errno);
}

QMap<QString, QString> AutoFillSharedStore::readDomains(const SymmetricKey& key)
{
    const auto stored = SealedJsonFile::read(m_directory + QLatin1Char('/') + domainsFileName, key);
    if (!stored)
        return {};
    const Json::Value& object = *stored;
    if (!object.is_object())
        throw Json::JsonError(Json::JsonError::wrongType, domainsFileName.toStdString());

    QMap<QString, QString> domains;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value that is not a text rejects the whole map, and the error names its key.
        if (!it.value().is_string())
            throw Json::JsonError(Json::JsonError::wrongType, it.key());
        domains.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    }
    return domains;
}

void AutoFillSharedStore::deleteSnapshot()
{
    const QByteArray path = QFile::encodeName(m_directory + QLatin1Char('/') + snapshotFileName);
    // A file that is already gone counts as deleted, so the call can be repeated.
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        throw SystemError(QStringLiteral("remove"), QFile::decodeName(path), errno);
}

void AutoFillSharedStore::disable()
{
    // The flag is stored before the files go: if the program stops in between, files remain with
    // the flag off, not a flag that promises missing files.
    m_defaults->setValue(enabledKey, false);
    m_defaults->sync();
    std::error_code ignored;
    // remove_all removes a symbolic link itself, never what it points to.
    std::filesystem::remove_all(QFile::encodeName(m_directory).toStdString(), ignored);
}
