#include "vault/lifecycle/GroupManagement.h"

#include "common/Clock.h"
#include "common/UuidText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContext.h"
#include "vault/store/RecordOrder.h"

#include <QHash>
#include <QSet>

namespace {

// The group type of a section, its record type and the record's reference to its group.
template<typename G, typename R, auto Reference> struct Kind
{
    using Group = G;
    using Record = R;
    static std::shared_ptr<G>& groupOf(R& record) { return record.*Reference; }
};

using PassKind = Kind<PassGroup, PassItem, &PassItemValues::group>;
using NoteKind = Kind<NoteGroup, Note, &NoteValues::group>;
using DocumentKindTypes = Kind<DocumentGroup, DocumentItem, &DocumentItemValues::group>;
using PhotoKind = Kind<PhotoAlbum, PhotoItem, &PhotoItemValues::album>;

// Runs `body` with the kind of the section; the sections without stored groups run nothing.
template<typename Body> void withKind(VaultSection section, Body&& body)
{
    switch (section) {
    case VaultSection::passwords:
        body(PassKind {});
        break;
    case VaultSection::notes:
        body(NoteKind {});
        break;
    case VaultSection::documents:
        body(DocumentKindTypes {});
        break;
    case VaultSection::photos:
        body(PhotoKind {});
        break;
    case VaultSection::codes:
    case VaultSection::audio:
        break;
    }
}

// A failed save must not leave the operation's writes behind for some later save to commit.
void saveOrRollBack(ModelContext& context)
{
    try {
        context.save();
    } catch (...) {
        context.rollback();
        throw;
    }
}

template<typename G> std::shared_ptr<G> fetchGroup(const QUuid& id, ModelContext& context)
{
    for (auto& group : context.fetch<G>()) {
        if (group->id == id)
            return group;
    }
    return nullptr;
}

template<typename G> void createGroupOfType(ModelContext& context, const QByteArray& encryptedName)
{
    const qint64 order = nextOrder<G>(context);
    context.insert(std::make_shared<G>(encryptedName, Clock::now(), order));
    saveOrRollBack(context);
}

QSet<QUuid> parseIDs(const QStringList& texts)
{
    QSet<QUuid> ids;
    for (const QString& text : texts) {
        if (const auto id = UuidText::parse(text))
            ids.insert(*id);
    }
    return ids;
}

} // namespace

std::shared_ptr<PassGroup> fetchPassGroup(const QUuid& id, ModelContext& context)
{
    return fetchGroup<PassGroup>(id, context);
}

std::shared_ptr<NoteGroup> fetchNoteGroup(const QUuid& id, ModelContext& context)
{
    return fetchGroup<NoteGroup>(id, context);
}

std::shared_ptr<DocumentGroup> fetchDocumentGroup(const QUuid& id, ModelContext& context)
{
    return fetchGroup<DocumentGroup>(id, context);
}

std::shared_ptr<PhotoAlbum> fetchPhotoAlbum(const QUuid& id, ModelContext& context)
{
    return fetchGroup<PhotoAlbum>(id, context);
}

void createPassGroup(ModelContext& context, const QByteArray& encryptedName)
{
    createGroupOfType<PassGroup>(context, encryptedName);
}

void createNoteGroup(ModelContext& context, const QByteArray& encryptedName)
{
    createGroupOfType<NoteGroup>(context, encryptedName);
}

void createDocumentGroup(ModelContext& context, const QByteArray& encryptedName)
{
    createGroupOfType<DocumentGroup>(context, encryptedName);
}

void createPhotoAlbum(ModelContext& context, const QByteArray& encryptedName)
{
    createGroupOfType<PhotoAlbum>(context, encryptedName);
}

void createGroup(const QString& name, VaultSection section, ModelContext& context)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    const QByteArray sealed = encryptString(trimmed);
    switch (section) {
    case VaultSection::passwords:
        createPassGroup(context, sealed);
        break;
    case VaultSection::notes:
        createNoteGroup(context, sealed);
        break;
    case VaultSection::documents:
        createDocumentGroup(context, sealed);
        break;
    case VaultSection::photos:
        createPhotoAlbum(context, sealed);
        break;
    case VaultSection::codes:
    case VaultSection::audio:
        break;
    }
}

void renameGroup(const QString& groupID, const QString& name, VaultSection section, ModelContext& context)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    const auto id = UuidText::parse(groupID);
    if (!id)
        return;
    withKind(section, [&]<typename K>(K) {
        const auto group = fetchGroup<typename K::Group>(*id, context);
        if (!group)
            return;
        if constexpr (std::is_same_v<typename K::Group, PhotoAlbum>)
            group->encryptedName = encryptString(trimmed);
        else
            group->rename(trimmed);
        saveOrRollBack(context);
    });
}

void deleteGroup(const QString& groupID, VaultSection section, ModelContext& context)
{
    const auto id = UuidText::parse(groupID);
    if (!id)
        return;
    withKind(section, [&]<typename K>(K) {
        const auto group = fetchGroup<typename K::Group>(*id, context);
        if (!group)
            return;
        const auto records = context.fetch<typename K::Record>();
        for (const auto& record : records) {
            auto& reference = K::groupOf(*record);
            if (reference && reference->id == *id)
                reference = nullptr;
        }
        context.remove(group);
        saveOrRollBack(context);
    });
}

void reorderGroups(const QStringList& groupIDs, VaultSection section, ModelContext& context)
{
    QHash<QUuid, qint64> positions;
    qint64 position = 0;
    for (const QString& text : groupIDs) {
        if (const auto id = UuidText::parse(text))
            positions.insert(*id, position);
        ++position;
    }
    withKind(section, [&]<typename K>(K) {
        for (const auto& group : context.fetch<typename K::Group>()) {
            if (const auto it = positions.constFind(group->id); it != positions.constEnd())
                group->order = it.value();
        }
        saveOrRollBack(context);
    });
}

void moveItemsToGroup(const QStringList& itemIDs, const std::optional<QString>& groupID, VaultSection section,
                      ModelContext& context)
{
    const QSet<QUuid> ids = parseIDs(itemIDs);
    std::optional<QUuid> targetID;
    if (groupID) {
        targetID = UuidText::parse(*groupID);
        if (!targetID)
            return;
    }
    if (ids.empty())
        return;
    withKind(section, [&]<typename K>(K) {
        // A group deleted in the meantime leaves the records in no group.
        const auto target = targetID ? fetchGroup<typename K::Group>(*targetID, context) : nullptr;
        for (const auto& record : context.fetch<typename K::Record>()) {
            if (ids.contains(record->id))
                K::groupOf(*record) = target;
        }
        saveOrRollBack(context);
    });
}
