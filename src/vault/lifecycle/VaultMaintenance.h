#pragma once

#include "common/Timestamp.h"
#include "platform/notifications/NotificationCenter.h"
#include "vault/files/AudioItem.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;
class Note;
class PassItem;
class QObject;

// What runs once after every unlock: sealing names that older versions kept in plaintext, purging
// what has been in Recently Deleted for more than 30 days, giving documents the expiry reminders
// they should have, and removing sealed files that nothing refers to any more.
//
// Files are removed only after the store saved the deletion of their records, and audio files only
// after their trash list was rewritten without them. A sweep looks only into the vault folder and
// its photo folder, never follows a symbolic link, and leaves hidden files and subfolders alone.

// Runs every step in order; a step that fails ends quietly and the next one runs. A failed
// migration prints "Failed to migrate encrypted metadata: <description>" on standard output.
void runVaultMaintenance(ModelContext& context, NotificationCenter& center = NotificationCenter::current());

// The same steps as the main window runs them after an unlock, without holding the main thread
// while a large store is read: the audio trash is purged at once, so that the audio lists can be
// reloaded right after this call; the store is searched on a worker, over a connection of its own,
// for the records to migrate and to purge (row ids only, nothing opened); then the steps run on the
// main thread on those records alone, each tested again as it is by then, and `done` follows. A
// lock meanwhile, or `owner` going, drops the rest: nothing of it is written. When the search
// fails, or the store lies in memory, the steps search the whole store on the main thread.
QFuture<void> startVaultMaintenance(ModelContext& context, QObject* owner, std::function<void()> done = {},
                                    NotificationCenter& center = NotificationCenter::current());

// The stored rows that the maintenance's store steps would take up: those that may hold legacy
// plaintext and those deleted before the cut-off.
struct MaintenanceRows
{
    std::vector<qint64> legacyItems;
    std::vector<qint64> legacyNotes;
    std::vector<qint64> expiredItems;
    std::vector<qint64> expiredNotes;
    std::vector<qint64> expiredDocuments;
    std::vector<qint64> expiredPhotos;
};
// Reads them over a connection of its own to the store file, so it may run on a worker; the
// expired ones only with a cut-off. Throws StoreError.
MaintenanceRows findMaintenanceRows(const QString& storeFile, std::optional<Timestamp> cutoff);
// The moment 30 calendar days (local time) before `now`; none when the calendar gives no date.
std::optional<Timestamp> trashCutoff(Timestamp now);

// A login's sealed service and nickname after migration.
struct PassItemMigration
{
    std::shared_ptr<PassItem> item;
    QByteArray encryptedService;
    QByteArray encryptedNickname;
};

struct NoteMigration
{
    std::shared_ptr<Note> note;
    QByteArray encryptedInfo;
};

// Seals every legacy plaintext service, nickname, note title and group name and empties the
// plaintext, in one save; saves nothing when there is nothing to migrate. Fetch, sealing (CryptoError,
// keyMissing while locked) and save errors are thrown; after a failed save the context is rolled back.
void migrateLegacyPlaintext(ModelContext& context);
// The same among the rows found to need it (`rows` from findMaintenanceRows); the groups are all read.
void migrateLegacyPlaintext(ModelContext& context, const MaintenanceRows& rows);
// The sealed values a record needs, nullopt when it needs none. A sealed value already present is
// kept. Throws the sealing error.
std::optional<PassItemMigration> migratePassItem(const std::shared_ptr<PassItem>& item);
std::optional<NoteMigration> migrateNote(const std::shared_ptr<Note>& note);

// Deletes every login, note, document and photo deleted strictly more than 30 calendar days
// (local time) before `now`, with the documents' reminders, then the records' files, then runs
// `purgeExpiredAudio`. A failed fetch or save rolls the context back and ends the purge.
void purgeExpiredTrash(ModelContext& context, Timestamp now,
                       NotificationCenter& center = NotificationCenter::current());
// Its records' part alone, among the rows found expired (`rows`, for the same cut-off), or among
// all for none; false when a fetch or the save failed (rolled back).
bool purgeExpiredRecords(ModelContext& context, Timestamp cutoff, const MaintenanceRows* rows,
                         NotificationCenter& center = NotificationCenter::current());
// Drops entries deleted before `cutoff` from both audio trash lists, then removes their audio files.
// While any audio list cannot be read, no audio file is removed, and an id still named by some list
// keeps its file.
void purgeExpiredAudio(Timestamp cutoff);
// Seals the list into the named file of the vault folder; false when it could not be written.
bool writeSealedAudioList(const QList<AudioItem>& items, const QString& fileName);

// Gives every live document with a lead time whose reminder moment lies after `now` its pending
// reminder, when it has none and notifications are allowed. Running it again adds nothing.
void resyncDocumentReminders(ModelContext& context, Timestamp now,
                             NotificationCenter& center = NotificationCenter::current());

// Removes the regular files directly in `folder` whose lower-case extension is in `extensions` and
// whose base name is not in `referencedNames`. Nothing happens for a folder outside the vault folder
// or one reached through a symbolic link.
void removeOrphanFiles(const QString& folder, const QSet<QString>& extensions, const QSet<QString>& referencedNames);
// Sweeps the photo folder against every photo, the vault folder's page images against every
// document (Recently Deleted included), and the audio files against the four audio lists; the audio
// sweep removes nothing while any of those lists cannot be read.
void removeOrphanPhotoFiles(ModelContext& context);
void removeOrphanDocumentImages(ModelContext& context);
void removeOrphanAudioFiles();
