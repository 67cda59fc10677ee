/*
 * Converts a manifest to JSON text and back, cuts it down to a selection of records, and maps
 * archive entry names to content kinds. Reading runs from decode through readList into one reader
 * per record type, which takes its keys through need, maybe and the helpers above it, so a bad
 * value ends in an exception rather than a half-filled manifest. Writing mirrors that with the
 * write overloads, gathered by writeList. A record's reader and its write overload must use the
 * same keys, so a new field has to go into both.
 */
#include "services/backup/BackupManifest.h"

#include "common/UuidText.h"
#include "services/backup/LinkItemSelection.h"

#include <QSet>
#include <cmath>
#include <limits>

using Json::JsonError;

// Its own namespace, as the folder's files are compiled together.
namespace {
namespace manifestjson {

// Readers that tell a missing key from a present one of the wrong form: both make the manifest
// unreadable, and the detail says which key.
const Json::Value* present(const Json::Value& object, const char* key)
{
    const auto it = object.find(key);
    // A null counts as absent: "groupID": null reads as no group, and "name": null is reported as
    // a missing key, not a wrong type.
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into the object, so it holds only as long as the object lives unchanged.
    return &*it;
}

[[noreturn]] void wrongType(const char* key)
{
    throw JsonError(JsonError::wrongType, key);
}

// Presence is checked before reading because the readers answer nullopt for a bad value. Once the
// key is known to be there, nullopt can only mean the wrong form, and the two errors stay apart.
template<typename T>
T need(const Json::Value& object, const char* key, std::optional<T> (*read)(const Json::Value&, const char*))
{
    if (!present(object, key))
        throw JsonError(JsonError::missingKey, key);
    auto value = read(object, key);
    if (!value)
        wrongType(key);
    return std::move(*value);
}

// An absent key gives nullopt, but a present one that cannot be read still throws. A malformed
// deletedAt thus fails the manifest instead of turning a trashed record into an active one.
template<typename T>
std::optional<T> maybe(const Json::Value& object, const char* key,
                       std::optional<T> (*read)(const Json::Value&, const char*))
{
    if (!present(object, key))
        return std::nullopt;
    auto value = read(object, key);
    if (!value)
        wrongType(key);
    return value;
}

// Has the same signature as the Json readers so that need and maybe can take it. A date that is
// not finite becomes nullopt here, which they turn into a wrongType error.
std::optional<Timestamp> date(const Json::Value& object, const char* key)
{
    const auto value = Json::date(object, key);
    if (value && !std::isfinite(value->referenceSeconds()))
        return std::nullopt;
    return value;
}

QString text(const Json::Value& object, const char* key)
{
    return need(object, key, Json::string);
}
QUuid uuid(const Json::Value& object, const char* key)
{
    return need(object, key, Json::uuid);
}
Timestamp when(const Json::Value& object, const char* key)
{
    return need(object, key, date);
}
qint64 whole(const Json::Value& object, const char* key)
{
    return need(object, key, Json::integer);
}

// Returns a reference into the object instead of a copy of the array, which need could not do, as
// it hands back a value.
const Json::Value& list(const Json::Value& object, const char* key)
{
    const Json::Value* value = present(object, key);
    if (!value)
        throw JsonError(JsonError::missingKey, key);
    if (!value->is_array())
        wrongType(key);
    return *value;
}

// Callers name T because it cannot be deduced from the reader. One bad element fails the whole
// list: for "notes": [{...}, 7] the 7 throws wrongType with "notes", while an error inside an
// element names that element's own key.
template<typename T, typename Read> QList<T> readList(const Json::Value& array, const char* key, Read read)
{
    QList<T> result;
    result.reserve(static_cast<qsizetype>(array.size()));
    for (const auto& element : array) {
        if (!element.is_object())
            wrongType(key);
        result.append(read(element));
    }
    return result;
}

BackupManifest::Group readGroup(const Json::Value& o)
{
    // Filled by position, so this must follow the order of the fields in Group. Braces also
    // evaluate left to right, so a missing id is reported before a missing name.
    return { uuid(o, "id"), text(o, "name"), when(o, "createdAt"), whole(o, "order") };
}

// Apart from totpURI, groupID and deletedAt each key must be there; a password without a note
// needs a note key all the same.
BackupManifest::Password readPassword(const Json::Value& o)
{
    BackupManifest::Password p;
    p.id = uuid(o, "id");
    p.service = text(o, "service");
    p.nickname = text(o, "nickname");
    p.username = text(o, "username");
    p.password = text(o, "password");
    p.note = text(o, "note");
    p.totpURI = maybe(o, "totpURI", Json::string);
    p.groupID = maybe(o, "groupID", Json::uuid);
    p.createdAt = when(o, "createdAt");
    p.deletedAt = maybe(o, "deletedAt", date);
    p.order = whole(o, "order");
    return p;
}

BackupManifest::Note readNote(const Json::Value& o)
{
    BackupManifest::Note n;
    n.id = uuid(o, "id");
    n.info = text(o, "info");
    n.note = text(o, "note");
    n.groupID = maybe(o, "groupID", Json::uuid);
    n.createdAt = when(o, "createdAt");
    n.deletedAt = maybe(o, "deletedAt", date);
    n.order = whole(o, "order");
    return n;
}

BackupManifest::Document readDocument(const Json::Value& o)
{
    BackupManifest::Document d;
    d.id = uuid(o, "id");
    d.kindRawValue = text(o, "kindRawValue");
    d.name = text(o, "name");
    d.idNumber = text(o, "idNumber");
    d.expiryDate = text(o, "expiryDate");
    // The elements are plain strings, which readList would refuse as it accepts objects only.
    for (const auto& name : list(o, "imageFileNames")) {
        if (!name.is_string())
            wrongType("imageFileNames");
        d.imageFileNames.append(QString::fromStdString(name.get_ref<const std::string&>()));
    }
    // Stays an optional so that no reminder and a reminder of 0 days remain different.
    d.reminderDaysBefore = maybe(o, "reminderDaysBefore", Json::integer);
    d.groupID = maybe(o, "groupID", Json::uuid);
    d.createdAt = when(o, "createdAt");
    d.deletedAt = maybe(o, "deletedAt", date);
    d.order = whole(o, "order");
    return d;
}

BackupManifest::Photo readPhoto(const Json::Value& o)
{
    BackupManifest::Photo p;
    p.id = uuid(o, "id");
    p.name = text(o, "name");
    p.imageFileName = text(o, "imageFileName");
    p.thumbnailFileName = text(o, "thumbnailFileName");
    p.byteCount = whole(o, "byteCount");
    p.pixelWidth = whole(o, "pixelWidth");
    p.pixelHeight = whole(o, "pixelHeight");
    // Photos name their group albumID, where the other records say groupID.
    p.albumID = maybe(o, "albumID", Json::uuid);
    p.createdAt = when(o, "createdAt");
    p.deletedAt = maybe(o, "deletedAt", date);
    p.order = whole(o, "order");
    return p;
}

BackupManifest::InventoryEntry readInventoryEntry(const Json::Value& o)
{
    BackupManifest::InventoryEntry e;
    e.name = text(o, "name");
    e.byteCount = whole(o, "byteCount");
    e.sha256 = need(o, "sha256", Json::data);
    // A missing key throws missingKey inside text; a name that contentType does not know, such as
    // "video", throws wrongType here.
    const auto type = BackupManifest::contentType(text(o, "contentType"));
    if (!type)
        wrongType("contentType");
    e.contentType = *type;
    e.ownerID = text(o, "ownerID");
    return e;
}

// The write overloads share one name so that writeList can pick by element type. Whether put
// leaves out an unset optional or writes null, reading gives nullopt again, since present treats
// both alike.
Json::Value write(const BackupManifest::Group& g)
{
    Json::Value o = Json::Value::object();
    Json::put(o, "id", g.id);
    Json::put(o, "name", g.name);
    Json::put(o, "createdAt", g.createdAt);
    Json::put(o, "order", g.order);
    return o;
}

Json::Value write(const BackupManifest::Password& p)
{
    Json::Value o = Json::Value::object();
    Json::put(o, "id", p.id);
    Json::put(o, "service", p.service);
    Json::put(o, "nickname", p.nickname);
    Json::put(o, "username", p.username);
    Json::put(o, "password", p.password);
    Json::put(o, "note", p.note);
    Json::put(o, "totpURI", p.totpURI);
    Json::put(o, "groupID", p.groupID);
    Json::put(o, "createdAt", p.createdAt);
    Json::put(o, "deletedAt", p.deletedAt);
    Json::put(o, "order", p.order);
    return o;
}

Json::Value write(const BackupManifest::Note& n)
{
    Json::Value o = Json::Value::object();
    Json::put(o, "id", n.id);
    Json::put(o, "info", n.info);
    Json::put(o, "note", n.note);
    Json::put(o, "groupID", n.groupID);
    Json::put(o, "createdAt", n.createdAt);
    Json::put(o, "deletedAt", n.deletedAt);
    Json::put(o, "order", n.order);
    return o;
}

Json::Value write(const BackupManifest::Document& d)
{
    Json::Value o = Json::Value::object();
    Json::put(o, "id", d.id);
    Json::put(o, "kindRawValue", d.kindRawValue);
    Json::put(o, "name", d.name);
    Json::put(o, "idNumber", d.idNumber);
    Json::put(o, "expiryDate", d.expiryDate);
    Json::Value names = Json::Value::array();
    for (const auto& name : d.imageFileNames)
        names.push_back(name.toStdString());
    // An empty list is still stored as an empty array, because readDocument requires the key.
    o["imageFileNames"] = std::move(names);
    Json::put(o, "reminderDaysBefore", d.reminderDaysBefore);
    Json::put(o, "groupID", d.groupID);
    Json::put(o, "createdAt", d.createdAt);
    Json::put(o, "deletedAt", d.deletedAt);
    Json::put(o, "order", d.order);
    return o;
}

Json::Value write(const BackupManifest::Photo& p)
{
    Json::Value o = Json::Value::object();
    Json::put(o, "id", p.id);
    Json::put(o, "name", p.name);
    Json::put(o, "imageFileName", p.imageFileName);
    Json::put(o, "thumbnailFileName", p.thumbnailFileName);
    Json::put(o, "byteCount", p.byteCount);
    Json::put(o, "pixelWidth", p.pixelWidth);
    Json::put(o, "pixelHeight", p.pixelHeight);
    Json::put(o, "albumID", p.albumID);
    Json::put(o, "createdAt", p.createdAt);
    Json::put(o, "deletedAt", p.deletedAt);
    Json::put(o, "order", p.order);
    return o;
}

Json::Value write(const BackupManifest::InventoryEntry& e)
{
    Json::Value o = Json::Value::object();
    Json::put(o, "name", e.name);
    Json::put(o, "byteCount", e.byteCount);
    Json::put(o, "sha256", e.sha256);
    // Stored as text, so reordering the enum does not change what the JSON says.
    Json::put(o, "contentType", BackupManifest::rawValue(e.contentType));
    Json::put(o, "ownerID", e.ownerID);
    return o;
}

// The audio types bring their own JSON form; these two overloads only let writeList treat them
// like the other records.
Json::Value write(const AudioGroup& g)
{
    return g.toJson();
}
Json::Value write(const AudioItem& i)
{
    return i.toJson();
}

// An overload for a new record type must be declared above this template. The record types live
// outside this namespace, so argument-dependent lookup would not find a later one.
template<typename T> Json::Value writeList(const QList<T>& values)
{
    Json::Value array = Json::Value::array();
    for (const auto& value : values)
        array.push_back(write(value));
    return array;
}

QByteArray encode(const BackupManifest& m)
{
    Json::Value o = Json::Value::object();
    o["inventory"] = writeList(m.inventory);
    o["passwordGroups"] = writeList(m.passwordGroups);
    o["passwords"] = writeList(m.passwords);
    o["noteGroups"] = writeList(m.noteGroups);
    o["notes"] = writeList(m.notes);
    o["documentGroups"] = writeList(m.documentGroups);
    o["documents"] = writeList(m.documents);
    o["photoAlbums"] = writeList(m.photoAlbums);
    o["photos"] = writeList(m.photos);
    o["audioGroups"] = writeList(m.audioGroups);
    o["recordedAudio"] = writeList(m.recordedAudio);
    o["otherAudio"] = writeList(m.otherAudio);
    o["deletedRecordedAudio"] = writeList(m.deletedRecordedAudio);
    o["deletedOtherAudio"] = writeList(m.deletedOtherAudio);
    // Declared before the try so that it survives the wiping of the tree, which holds the same
    // passwords in a second place.
    QByteArray text;
    try {
        text = Json::encode(o);
    } catch (...) {
        Json::wipe(o);
        throw;
    }
    // Done on success as well as in the handler above, which rethrows the original exception with
    // its type intact.
    Json::wipe(o);
    return text;
}

BackupManifest decode(QByteArrayView text)
{
    Json::Value o = Json::decode(text);
    // Text can be valid JSON and still no manifest, such as [] or 7.
    if (!o.is_object())
        throw JsonError(JsonError::wrongType, "manifest");
    BackupManifest m;
    try {
        // An archive of the first format may carry no inventory.
        if (present(o, "inventory"))
            m.inventory
                = readList<BackupManifest::InventoryEntry>(list(o, "inventory"), "inventory", readInventoryEntry);
        // From here on each list is required, even when empty: for {} the inventory is skipped and
        // this line throws missingKey for "passwordGroups". With several faults, the order of
        // these lines decides which one is reported.
        m.passwordGroups = readList<BackupManifest::Group>(list(o, "passwordGroups"), "passwordGroups", readGroup);
        m.passwords = readList<BackupManifest::Password>(list(o, "passwords"), "passwords", readPassword);
        m.noteGroups = readList<BackupManifest::Group>(list(o, "noteGroups"), "noteGroups", readGroup);
        m.notes = readList<BackupManifest::Note>(list(o, "notes"), "notes", readNote);
        m.documentGroups = readList<BackupManifest::Group>(list(o, "documentGroups"), "documentGroups", readGroup);
        m.documents = readList<BackupManifest::Document>(list(o, "documents"), "documents", readDocument);
        m.photoAlbums = readList<BackupManifest::Group>(list(o, "photoAlbums"), "photoAlbums", readGroup);
        m.photos = readList<BackupManifest::Photo>(list(o, "photos"), "photos", readPhoto);
        m.audioGroups = readList<AudioGroup>(list(o, "audioGroups"), "audioGroups", AudioGroup::fromJson);
        m.recordedAudio = readList<AudioItem>(list(o, "recordedAudio"), "recordedAudio", AudioItem::fromJson);
        m.otherAudio = readList<AudioItem>(list(o, "otherAudio"), "otherAudio", AudioItem::fromJson);
        // Trashed audio is told by the list it stands in, not by a deletedAt that this code looks
        // at.
        m.deletedRecordedAudio
            = readList<AudioItem>(list(o, "deletedRecordedAudio"), "deletedRecordedAudio", AudioItem::fromJson);
        m.deletedOtherAudio
            = readList<AudioItem>(list(o, "deletedOtherAudio"), "deletedOtherAudio", AudioItem::fromJson);
    } catch (...) {
        // The partly filled manifest goes away with the exception, so a caller gets a complete one
        // or none.
        Json::wipe(o);
        throw;
    }
    Json::wipe(o);
    return m;
}

} // namespace manifestjson
} // namespace

QByteArray BackupManifest::toJson() const
{
    return manifestjson::encode(*this);
}

BackupManifest BackupManifest::fromJson(QByteArrayView text)
{
    return manifestjson::decode(text);
}

qsizetype BackupManifest::itemCount() const
{
    // Trashed passwords, notes, documents and photos sit in the same lists as the active ones,
    // while trashed audio has two lists to add. Three passwords, one of them trashed, and one
    // deleted recording make 4.
    return passwords.size() + notes.size() + documents.size() + photos.size() + recordedAudio.size() + otherAudio.size()
        + deletedRecordedAudio.size() + deletedOtherAudio.size();
}

namespace {
namespace manifestfilter {

// The kept records of a list whose ids are UUIDs, and the groups they point to, in the manifest's
// order.
template<typename Record, typename GroupOf>
void keep(const QList<Record>& records, const QList<BackupManifest::Group>& groups, const QSet<QString>& wanted,
          GroupOf groupOf, QList<Record>& keptRecords, QList<BackupManifest::Group>& keptGroups)
{
    QSet<QUuid> groupIDs;
    for (const Record& record : records) {
        // The wanted ids are in upper case, so this match relies on the formatted UUID being upper
        // case too.
        if (record.deletedAt || !wanted.contains(UuidText::format(record.id)))
            continue;
        // The loop runs over the records, not over the selection, so an id selected twice keeps
        // one record and an id that matches nothing is passed over silently.
        keptRecords.append(record);
        if (const std::optional<QUuid>& group = groupOf(record))
            groupIDs.insert(*group);
    }
    // A second pass over the groups, instead of adding them as records are met, keeps their order
    // and takes a group once however many records share it. A groupID without a matching group
    // adds nothing, and the record keeps that groupID.
    for (const BackupManifest::Group& group : groups) {
        if (groupIDs.contains(group.id))
            keptGroups.append(group);
    }
}

} // namespace manifestfilter
} // namespace

BackupManifest BackupManifest::filtered(const LinkItemSelection& selection) const
{
    using manifestfilter::keep;
    // Brought to one letter case once, which makes each later match a plain set lookup.
    QSet<QString> wanted;
    wanted.reserve(selection.ids.size());
    for (const QString& id : selection.ids)
        wanted.insert(id.toUpper());

    // Starts empty and one case below fills the lists of its kind. The inventory is not filled
    // either, so a caller that needs one must build it for the result.
    BackupManifest result;
    switch (selection.kind) {
    case LinkItemSelection::Kind::password:
        keep(
            passwords, passwordGroups, wanted, [](const Password& p) -> const auto& { return p.groupID; },
            result.passwords, result.passwordGroups);
        break;
    case LinkItemSelection::Kind::note:
        keep(
            notes, noteGroups, wanted, [](const Note& n) -> const auto& { return n.groupID; }, result.notes,
            result.noteGroups);
        break;
    case LinkItemSelection::Kind::document:
        keep(
            documents, documentGroups, wanted, [](const Document& d) -> const auto& { return d.groupID; },
            result.documents, result.documentGroups);
        break;
    case LinkItemSelection::Kind::photo:
        // The differing member, albumID, is why keep takes a function for the group instead of
        // reading a fixed field.
        keep(
            photos, photoAlbums, wanted, [](const Photo& p) -> const auto& { return p.albumID; }, result.photos,
            result.photoAlbums);
        break;
    case LinkItemSelection::Kind::audio: {
        // Audio lists its trash apart and leaves the ids as stored, so only the active lists are
        // searched and a group is matched by its exact id text.
        QSet<QString> groupIDs;
        const auto take = [&](const QList<AudioItem>& items, QList<AudioItem>& kept) {
            for (const AudioItem& item : items) {
                // Both sides are in upper case for the comparison only: a stored "ab1" is found by
                // "AB1" and kept as "ab1". A groupID "g1", however, does not bring in a group
                // "G1".
                if (!wanted.contains(item.id.toUpper()))
                    continue;
                kept.append(item);
                if (item.groupID)
                    groupIDs.insert(*item.groupID);
            }
        };
        // Both lists must be taken before the groups are scanned, as they feed the same set; a
        // group used by both is then added once.
        take(recordedAudio, result.recordedAudio);
        take(otherAudio, result.otherAudio);
        for (const AudioGroup& group : audioGroups) {
            if (groupIDs.contains(group.id))
                result.audioGroups.append(group);
        }
        break;
    }
    }
    return result;
}

QString BackupManifest::rawValue(ContentType type)
{
    switch (type) {
    case ContentType::document:
        return QStringLiteral("document");
    case ContentType::photo:
        return QStringLiteral("photo");
    case ContentType::photoThumbnail:
        return QStringLiteral("photoThumbnail");
    case ContentType::audio:
        return QStringLiteral("audio");
    }
    // The switch covers each enumerator, so this is reached only with a value outside the enum.
    // Leaving out a default lets the compiler warn when a new kind is added.
    Q_UNREACHABLE();
    return {};
}

// The inverse of rawValue, found by trying each kind, so the names are spelled in one place. A new
// kind must also join the list in the loop. The match is exact: "Photo" gives nullopt.
std::optional<BackupManifest::ContentType> BackupManifest::contentType(QStringView rawValue)
{
    for (const auto type :
         { ContentType::document, ContentType::photo, ContentType::photoThumbnail, ContentType::audio })
        if (rawValue == BackupManifest::rawValue(type))
            return type;
    return std::nullopt;
}

QString BackupManifest::entryPrefix(ContentType type)
{
    // Thumbnails are the one kind whose prefix is not its raw value.
    if (type == ContentType::photoThumbnail)
        return QStringLiteral("thumbnail/");
    // For the photo kind this gives "photo/", so a.jpg becomes "photo/a.jpg".
    return rawValue(type) + u'/';
}

bool BackupManifest::isSafeEntryName(QStringView fileName)
{
    // The leading dot rules out "." and ".." along with hidden names. A name of 128 characters
    // passes, one of 129 does not.
    if (fileName.isEmpty() || fileName.size() > 128 || fileName.startsWith(u'.'))
        return false;
    for (const QChar c : fileName) {
        const char16_t u = c.unicode();
        // Spelled out as ASCII ranges because QChar::isLetter would also accept letters such as é.
        // Slash and backslash are not among them, so an accepted name is a single path component;
        // dots inside, as in "a..b", are allowed.
        const bool safe = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-'
            || u == u'_' || u == u'.';
        if (!safe)
            return false;
    }
    return true;
}

// For "//thumbnail/a.jpg" start becomes 2, the slash is found at 9 in the rest, and the result is
// photoThumbnail with "a.jpg".
std::optional<std::pair<BackupManifest::ContentType, QString>> BackupManifest::parseEntryName(QStringView entryName)
{
    if (entryName == manifestEntryName)
        return std::nullopt;
    // Slashes in front of the prefix are ignored.
    qsizetype start = 0;
    while (start < entryName.size() && entryName[start] == u'/')
        ++start;
    const QStringView name = entryName.mid(start);
    const qsizetype slash = name.indexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    const QStringView prefix = name.left(slash);
    // The split is at the first slash, so "photo/a/b.jpg" leaves "a/b.jpg", which the name check
    // refuses for its slash.
    const QStringView fileName = name.mid(slash + 1);
    if (!isSafeEntryName(fileName))
        return std::nullopt;
    // Must agree with entryPrefix, here without the slash. It is the prefix that counts, not the
    // raw value: "photoThumbnail/a.jpg" is not recognised.
    static const std::pair<QStringView, ContentType> prefixes[] = {
        { u"document", ContentType::document },
        { u"photo", ContentType::photo },
        { u"thumbnail", ContentType::photoThumbnail },
        { u"audio", ContentType::audio },
    };
    for (const auto& [text, type] : prefixes)
        if (prefix == text)
            return std::pair { type, fileName.toString() };
    return std::nullopt;
}
