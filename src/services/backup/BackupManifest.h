#pragma once

#include "common/Json.h"
#include "common/Timestamp.h"
#include "vault/files/AudioGroup.h"
#include "vault/files/AudioItem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <utility>

struct LinkItemSelection;

// The plaintext description of a vault that every backup archive carries as its entry
// "manifest.json": every group and record with its sealed fields opened, the audio lists, and the
// inventory of the file entries that follow it. The phone reads and writes the same JSON, so keys,
// types and encodings are fixed by that format, not by us.
struct BackupManifest
{
    // The kinds of file entries; the raw value is what the JSON carries.
    enum class ContentType
    {
        document,
        photo,
        photoThumbnail,
        audio,
    };

    struct Group
    {
        QUuid id;
        QString name;
        Timestamp createdAt;
        qint64 order = 0;
        bool operator==(const Group&) const = default;
    };

    struct Password
    {
        QUuid id;
        QString service;
        QString nickname;
        QString username;
        QString password;
        QString note;
        std::optional<QString> totpURI;
        std::optional<QUuid> groupID;
        Timestamp createdAt;
        std::optional<Timestamp> deletedAt;
        qint64 order = 0;
        bool operator==(const Password&) const = default;
    };

    struct Note
    {
        QUuid id;
        QString info;
        QString note;
        std::optional<QUuid> groupID;
        Timestamp createdAt;
        std::optional<Timestamp> deletedAt;
        qint64 order = 0;
        bool operator==(const Note&) const = default;
    };

    struct Document
    {
        QUuid id;
        QString kindRawValue;
        QString name;
        QString idNumber;
        QString expiryDate;
        QStringList imageFileNames;
        std::optional<qint64> reminderDaysBefore;
        std::optional<QUuid> groupID;
        Timestamp createdAt;
        std::optional<Timestamp> deletedAt;
        qint64 order = 0;
        bool operator==(const Document&) const = default;
    };

    struct Photo
    {
        QUuid id;
        QString name;
        QString imageFileName;
        QString thumbnailFileName;
        qint64 byteCount = 0;
        qint64 pixelWidth = 0;
        qint64 pixelHeight = 0;
        std::optional<QUuid> albumID;
        Timestamp createdAt;
        std::optional<Timestamp> deletedAt;
        qint64 order = 0;
        bool operator==(const Photo&) const = default;
    };

    struct InventoryEntry
    {
        // The full entry name: prefix and file name.
        QString name;
        // Of the plain content, before sealing.
        qint64 byteCount = 0;
        QByteArray sha256;
        ContentType contentType = ContentType::document;
        // Upper-case UUID text for documents and photos; the audio item's id as stored.
        QString ownerID;
        bool operator==(const InventoryEntry&) const = default;
    };

    QList<InventoryEntry> inventory;
    QList<Group> passwordGroups;
    QList<Password> passwords;
    QList<Group> noteGroups;
    QList<Note> notes;
    QList<Group> documentGroups;
    QList<Document> documents;
    QList<Group> photoAlbums;
    QList<Photo> photos;
    QList<AudioGroup> audioGroups;
    QList<AudioItem> recordedAudio;
    QList<AudioItem> otherAudio;
    QList<AudioItem> deletedRecordedAudio;
    QList<AudioItem> deletedOtherAudio;

    // Records of every kind, trashed ones included; groups and inventory rows are not counted.
    qsizetype itemCount() const;

    // Only the selection's records that are not in Recently Deleted (audio: whatever list of
    // active items holds them), with the groups they point to; every other list empty. Ids match
    // in any letter case; an audio item's group only under its exact id text.
    BackupManifest filtered(const LinkItemSelection& selection) const;

    // The whole manifest as compact JSON, all fourteen keys present. Throws Json::JsonError
    // (nonFiniteNumber) for a date or duration that is not finite. The text holds the vault's
    // secrets in the clear: the caller wipes it.
    QByteArray toJson() const;
    // Throws Json::JsonError for text that is not a manifest: a missing required key, a value of
    // the wrong type, a malformed UUID, Base64 or content type.
    static BackupManifest fromJson(QByteArrayView text);

    static QString rawValue(ContentType type);
    static std::optional<ContentType> contentType(QStringView rawValue);
    // The prefix of the entry names of that kind, slash included.
    static QString entryPrefix(ContentType type);
    static QString entryName(ContentType type, const QString& fileName) { return entryPrefix(type) + fileName; }

    // The only file names that go into an archive or are taken from one.
    static bool isSafeEntryName(QStringView fileName);
    // An archive entry name as its kind and file name; nullopt for the manifest and anything else.
    static std::optional<std::pair<ContentType, QString>> parseEntryName(QStringView entryName);

    inline static const QString manifestEntryName = QStringLiteral("manifest.json");
};
