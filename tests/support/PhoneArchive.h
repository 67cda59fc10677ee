#pragma once

#include "support/FakePhone.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <optional>
#include <utility>

// The archives on the phone's side of the link, made and opened the way the phone does: the password
// derived here with OpenSSL alone, the container written and read by the independent archive peer
// (MORAVELLE_BACKUP_PEER), the manifest written by hand. None of it goes through our own link or
// backup code.
namespace PhoneArchive {

// HKDF-SHA256 of the pairing secret with the archive label, as URL-safe Base64 without padding.
inline QString password(const QByteArray& secret)
{
    return QString::fromLatin1(FakePhone::derive(secret, "moravelle.link.archive.v2")
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A manifest of notes only, each (id, title, body), created at reference second 700,000,000.
inline QByteArray notesManifest(const QList<std::pair<QUuid, std::pair<QString, QString>>>& notes)
{
    QJsonArray list;
    int order = 0;
    for (const auto& [id, texts] : notes)
        list.append(QJsonObject { { QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper() },
                                  { QStringLiteral("info"), texts.first },
                                  { QStringLiteral("note"), texts.second },
                                  { QStringLiteral("createdAt"), 700000000.5 },
                                  { QStringLiteral("order"), order++ } });
    QJsonObject manifest;
    for (const char* key :
         { "inventory", "passwordGroups", "passwords", "noteGroups", "documentGroups", "documents", "photoAlbums",
           "photos", "audioGroups", "recordedAudio", "otherAudio", "deletedRecordedAudio", "deletedOtherAudio" })
        manifest.insert(QString::fromLatin1(key), QJsonArray());
    manifest.insert(QStringLiteral("notes"), list);
    return QJsonDocument(manifest).toJson(QJsonDocument::Compact);
}

// Runs the peer with the password in an owner-only file; the exit code and what it printed.
struct PeerRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray error;
};

inline PeerRun runPeer(QStringList arguments, const QString& archivePassword)
{
    QTemporaryDir folder;
    const QString passwordFile = folder.filePath(QStringLiteral("password"));
    QFile file(passwordFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return {};
    file.write(archivePassword.toUtf8());
    file.close();
    arguments << QStringLiteral("--password-file") << passwordFile;
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
                  QStringList { QStringLiteral(MORAVELLE_BACKUP_PEER) } + arguments);
    process.waitForFinished(-1);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
             process.readAllStandardError() };
}

// Writes an archive of the second format holding `entries`, each (name, bytes), in order; false
// when the peer failed.
inline bool writeEntries(const QString& archive, const QString& archivePassword,
                         const QList<std::pair<QString, QByteArray>>& entries, int iterations = 210000)
{
    QTemporaryDir folder;
    QStringList arguments { QStringLiteral("write"),        archive,
                            QStringLiteral("--version"),    QStringLiteral("2"),
                            QStringLiteral("--iterations"), QString::number(iterations) };
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QString source = folder.filePath(QString::number(index));
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(entries[index].second);
        file.close();
        arguments << QStringLiteral("--entry") << entries[index].first + QLatin1Char('=') + source;
    }
    return runPeer(arguments, archivePassword).exitCode == 0;
}

// Writes an archive of the second format that holds only `manifest`; false when the peer failed.
inline bool write(const QString& archive, const QString& archivePassword, const QByteArray& manifest)
{
    return writeEntries(archive, archivePassword, { { QStringLiteral("manifest.json"), manifest } });
}

// A manifest of the given lists (documents, photos, recordedAudio, inventory, ...), every other
// list empty.
inline QByteArray manifest(const QJsonObject& lists)
{
    QJsonObject manifest = lists;
    for (const char* key : { "inventory", "passwordGroups", "passwords", "noteGroups", "notes", "documentGroups",
                             "documents", "photoAlbums", "photos", "audioGroups", "recordedAudio", "otherAudio",
                             "deletedRecordedAudio", "deletedOtherAudio" })
        if (!manifest.contains(QString::fromLatin1(key)))
            manifest.insert(QString::fromLatin1(key), QJsonArray());
    return QJsonDocument(manifest).toJson(QJsonDocument::Compact);
}

// The inventory row of a file entry: its content type ("document", "photo", "photoThumbnail",
// "audio"), the owner's id and the size and SHA-256 of `content`.
inline QJsonObject inventoryRow(const QString& name, const QString& contentType, const QString& ownerID,
                                const QByteArray& content)
{
    return QJsonObject {
        { QStringLiteral("name"), name },
        { QStringLiteral("byteCount"), content.size() },
        { QStringLiteral("sha256"),
          QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toBase64()) },
        { QStringLiteral("contentType"), contentType },
        { QStringLiteral("ownerID"), ownerID },
    };
}

// The manifest of an archive the peer opens with the password; none when it does not.
inline std::optional<QJsonObject> readManifest(const QString& archive, const QString& archivePassword)
{
    QTemporaryDir folder;
    const PeerRun run
        = runPeer({ QStringLiteral("read"), archive, QStringLiteral("--extract-dir"), folder.path() }, archivePassword);
    if (run.exitCode != 0)
        return std::nullopt;
    const QJsonArray entries = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("entries")).toArray();
    for (int index = 0; index < entries.size(); ++index) {
        if (entries[index].toObject().value(QStringLiteral("name")).toString() != QStringLiteral("manifest.json"))
            continue;
        QFile manifest(folder.filePath(QString::number(index)));
        if (!manifest.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QJsonDocument::fromJson(manifest.readAll()).object();
    }
    return std::nullopt;
}

} // namespace PhoneArchive
