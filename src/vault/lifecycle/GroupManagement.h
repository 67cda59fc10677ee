#pragma once

#include "vault/records/VaultSection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

class DocumentGroup;
class ModelContext;
class NoteGroup;
class PassGroup;
class PhotoAlbum;

// Creating, renaming, deleting and ordering the groups of passwords, notes, documents and photos,
// and moving records between them. Audio groups live in AudioLibrary; for the sections `codes`
// and `audio` every operation here changes nothing.
//
// Groups and records are named by their id as UUID text. Refused input is not an error: a blank
// name, an id text that is no UUID, a group id that names no group, or an empty record list end
// the operation quietly. Errors are the store's (StoreError) or the sealing's (CryptoError), passed
// on unchanged. When a save fails, the context is rolled back before the error is passed on, so
// no later save commits half an operation; note that this undoes every unsaved change of the context.

// The group of that type with this id, or null. Throws StoreError(fetchFailed).
std::shared_ptr<PassGroup> fetchPassGroup(const QUuid& id, ModelContext& context);
std::shared_ptr<NoteGroup> fetchNoteGroup(const QUuid& id, ModelContext& context);
std::shared_ptr<DocumentGroup> fetchDocumentGroup(const QUuid& id, ModelContext& context);
std::shared_ptr<PhotoAlbum> fetchPhotoAlbum(const QUuid& id, ModelContext& context);

// A new group with this sealed name after all groups of its type (0 for the first), saved.
void createPassGroup(ModelContext& context, const QByteArray& encryptedName);
void createNoteGroup(ModelContext& context, const QByteArray& encryptedName);
void createDocumentGroup(ModelContext& context, const QByteArray& encryptedName);
void createPhotoAlbum(ModelContext& context, const QByteArray& encryptedName);

// Seals the trimmed name and creates a group of the section. The name is sealed before the section
// is looked at, so CryptoError(keyMissing) comes for every section while the vault is locked.
void createGroup(const QString& name, VaultSection section, ModelContext& context);
// Seals the trimmed name into the group; a legacy plaintext name is emptied.
void renameGroup(const QString& groupID, const QString& name, VaultSection section, ModelContext& context);
// Takes every record of the group out of it (also those in Recently Deleted), then deletes the group.
void deleteGroup(const QString& groupID, VaultSection section, ModelContext& context);
// Each listed group gets its position in the list as its order; unparsable entries still take up a
// position, and groups not listed keep their order.
void reorderGroups(const QStringList& groupIDs, VaultSection section, ModelContext& context);
// Puts the listed records of the section into the group, or out of every group when `groupID` is
// absent or names no group of the section. Ids of other kinds of records are ignored.
void moveItemsToGroup(const QStringList& itemIDs, const std::optional<QString>& groupID, VaultSection section,
                      ModelContext& context);
