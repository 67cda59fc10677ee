/*
 * Seals leftover plain text in the store, drops trash older than 30 days, renews missing document
 * reminders and deletes vault files that no record or audio list names. The sweeps come last, so
 * they can find what the purge left on disk. The work runs either in one blocking call, or with a
 * worker first searching the store file over its own read-only connection and handing row lists to
 * a callback that writes, unless a lock came first. Expired files go only after the change to the
 * records or lists naming them was saved, through descriptors opened inside the vault.
 */
#include "vault/lifecycle/VaultMaintenance.h"

#include "common/Clock.h"
#include "common/StaleGuard.h"
#include "common/WorkerTask.h"
#include "platform/paths/AppPaths.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/DocumentDates.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/DocumentReminders.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContext.h"
#include "vault/store/StoreError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <SQLiteCpp/Database.h>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QString photoFolderName = QStringLiteral("Tarnwick");
// Extensions are written in lower case and without the dot: the orphan sweep lowers a file's
// extension before looking it up. Pages and photos share one extension and are told apart by their
// folder.
const QString pageExtension = QStringLiteral("imgenc");
const QString photoExtension = QStringLiteral("imgenc");
const QString thumbnailExtension = QStringLiteral("thmbenc");
const QString audioExtension = QStringLiteral("audioenc");
const QString importedAudioExtension = QStringLiteral("m4a");

// An open folder of the vault, reached from the vault folder without following any symbolic link,
// so that nothing removed through it can lie outside the vault.
class VaultFolder
{
public:
    // `folder` is the vault folder or a path below it; anything else opens nothing.
    explicit VaultFolder(const QString& folder)
    {
        QString vault;
        try {
            vault = QDir::cleanPath(AppPaths::vaultDir());
        } catch (const Error&) {
            return;
        }
        // Cleaning resolves ".." in the text, so a path that climbs out of the vault fails the
        // prefix test below.
        const QString path = QDir::cleanPath(folder);
        QString below;
        if (path != vault) {
            // The slash matters: with the vault at "/v", "/v2" is refused, while "/v/Tarnwick"
            // leaves "Tarnwick" to be opened.
            if (!path.startsWith(vault + QLatin1Char('/')))
                return;
            below = path.mid(vault.size() + 1);
        }
        m_fd = ::open(QFile::encodeName(vault).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Goes down one component at a time, each opened relative to the folder before it. For the
        // vault folder itself `below` is empty and the loop does not run.
        for (const QString& component : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (m_fd < 0)
                return;
            // O_NOFOLLOW makes a component that is a symbolic link fail to open; `m_fd` is then -1
            // and the object stays closed.
            const int next = ::openat(m_fd, QFile::encodeName(component).constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(m_fd);
            m_fd = next;
        }
    }
    // Not copyable, because two owners would close the same descriptor twice.
    VaultFolder(const VaultFolder&) = delete;
    VaultFolder& operator=(const VaultFolder&) = delete;
    ~VaultFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isOpen() const { return m_fd >= 0; }

    // The names of the entries that are not hidden; nullopt when the folder cannot be listed.
    std::optional<QStringList> visibleNames() const
    {
        if (m_fd < 0)
            return std::nullopt;
        // closedir also closes the descriptor it was given, so the listing gets a duplicate and
        // `m_fd` stays usable for the removals that follow.
        const int listing = ::dup(m_fd);
        if (listing < 0)
            return std::nullopt;
        DIR* dir = ::fdopendir(listing);
        if (!dir) {
            ::close(listing);
            return std::nullopt;
        }
        QStringList names;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.append(QFile::decodeName(entry->d_name));
        }
        ::closedir(dir);
        return names;
    }

    // A symbolic link is examined itself, not its target, so a link to a regular file answers
    // false.
    bool isRegularFile(const QString& name) const
    {
        struct stat info
        {
        };
        return m_fd >= 0 && ::fstatat(m_fd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(info.st_mode);
    }

    // Removes "<baseName>.<extension>"; a base name that is not a plain file name removes nothing,
    // and every failure is ignored.
    void remove(const QString& baseName, const QString& extension) const
    {
        // A slash would lead into another folder, and a NUL would cut the name short in the system
        // call: "a", NUL, "b" plus the extension would remove plain "a".
        if (m_fd < 0 || baseName.isEmpty() || baseName == QLatin1String(".") || baseName == QLatin1String("..")
            || baseName.contains(QLatin1Char('/')) || baseName.contains(QChar(u'\0')))
            return;
        ::unlinkat(m_fd, QFile::encodeName(baseName + QLatin1Char('.') + extension).constData(), 0);
    }
    // Takes a full entry name without checking it, so it must come from a listing such as
    // `visibleNames`. Without AT_REMOVEDIR a folder is left in place.
    void remove(const QString& name) const
    {
        if (m_fd >= 0)
            ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0);
    }

private:
    // Owned by this object; -1 means closed, and every method then finds or removes nothing.
    int m_fd = -1;
};

QString vaultFolderPath()
{
    return AppPaths::vaultDir();
}

QString photoFolderPath()
{
    return AppPaths::vaultDir() + QLatin1Char('/') + photoFolderName;
}

// Runs a step that must not stop the ones after it.
template<typename Step> void quietly(Step&& step)
{
    try {
        step();
    } catch (...) {
    }
}

// The groups whose name still needs sealing, each with its new sealed name: the legacy name sealed,
// which replaces a sealed name the group may have.
template<typename G>
std::vector<std::pair<std::shared_ptr<G>, QByteArray>> migrateGroups(const std::vector<std::shared_ptr<G>>& groups)
{
    // The groups are not touched here: if sealing one name throws, no group has been changed yet.
    std::vector<std::pair<std::shared_ptr<G>, QByteArray>> result;
    for (const auto& group : groups) {
        // Skipped only when the legacy name is gone and a non-empty sealed one exists. A group
        // with neither gets a sealed empty name.
        if (group->name.isEmpty() && group->encryptedName && !group->encryptedName->isEmpty())
            continue;
        result.emplace_back(group, encryptString(group->name));
    }
    return result;
}

template<typename G> void writeGroupMigrations(const std::vector<std::pair<std::shared_ptr<G>, QByteArray>>& migrations)
{
    // Changes the records in memory only; the caller's save makes the sealed name and the cleared
    // one permanent together.
    for (const auto& [group, sealed] : migrations) {
        group->encryptedName = sealed;
        group->name.clear();
    }
}

RecordFilter expiredFilter(Timestamp cutoff)
{
    // Shared by the worker's search and the purge, so both select by the same condition.
    return RecordFilter::before("deletedAt", cutoff);
}

// Those that still hold a legacy text or lack a sealed value: the rest need nothing.
RecordFilter legacyItemFilter()
{
    return RecordFilter::holdsNothing("encryptedService") || RecordFilter::holdsNothing("encryptedNickname")
        || RecordFilter::holdsContent("service") || RecordFilter::holdsContent("nickname");
}

RecordFilter legacyNoteFilter()
{
    return RecordFilter::holdsNothing("encryptedInfo") || RecordFilter::holdsContent("info");
}

// What the filter matches, among `rows` when given.
template<typename T>
std::vector<std::shared_ptr<T>> matchingAmong(ModelContext& context, const RecordFilter& filter,
                                              const std::vector<qint64>* rows)
{
    // A null pointer means the whole store, an empty list means no rows at all. The filter goes
    // along in both cases.
    return rows ? context.template fetch<T>(filter, *rows) : context.template fetch<T>(filter);
}

void printMigrationFailure(const char* description)
{
    std::printf("Failed to migrate encrypted metadata: %s\n", description);
    // Flushed so that the message appears at once even where stdout is buffered, as in a pipe.
    std::fflush(stdout);
}

// The migration, among `rows` when given; its failure printed.
void migrateReporting(ModelContext& context, const MaintenanceRows* rows)
{
    // A failed migration is reported and swallowed, so the purge and the sweeps still run. `Error`
    // is caught first to print its localized description rather than what().
    try {
        if (rows)
            migrateLegacyPlaintext(context, *rows);
        else
            migrateLegacyPlaintext(context);
    } catch (const Error& e) {
        printMigrationFailure(e.localizedDescription().toUtf8().constData());
    } catch (const std::exception& e) {
        printMigrationFailure(e.what());
    }
}

// The steps after the purge.
void resyncAndSweep(ModelContext& context, Timestamp now, NotificationCenter& center)
{
    // Documents that a restore or a link brought in arrive without their reminders.
    quietly([&] { resyncDocumentReminders(context, now, center); });
    // Each sweep has its own guard, so one that fails does not hold back the next. Page and photo
    // files whose removal failed during the purge are found here, since no record names them any
    // more.
    quietly([&] { removeOrphanPhotoFiles(context); });
    quietly([&] { removeOrphanDocumentImages(context); });
    quietly([] { removeOrphanAudioFiles(); });
}

// Declared ahead because the public overloads call it before its definition further down.
void migrateAmong(ModelContext& context, const MaintenanceRows* rows);

// The audio lists, read the way the audio library reads them; nullopt when one exists but cannot
// be read, opened or decoded. A missing list is empty.
std::optional<QList<AudioItem>> readAudioList(const QString& fileName)
{
    try {
        return loadEncryptedJSONList<AudioItem>(fileName);
    } catch (...) {
        // Kept apart from an empty list on purpose: callers delete audio files that no list names,
        // and an unreadable list taken for empty would cost its files.
        return std::nullopt;
    }
}

} // namespace

void runVaultMaintenance(ModelContext& context, NotificationCenter& center)
{
    // Without row lists, each search covers the whole store on the calling thread.
    migrateReporting(context, nullptr);
    // Taken once, so the purge and the reminders judge by the same moment.
    const Timestamp now = Clock::now();
    quietly([&] { purgeExpiredTrash(context, now, center); });
    resyncAndSweep(context, now, center);
}

QFuture<void> startVaultMaintenance(ModelContext& context, QObject* owner, std::function<void()> done,
                                    NotificationCenter& center)
{
    // The callback reuses this moment and the cut-off, so a slow search does not shift what counts
    // as expired.
    const Timestamp now = Clock::now();
    const std::optional<Timestamp> cutoff = trashCutoff(now);
    // The audio lists lie outside the store: their purge needs no search.
    if (cutoff)
        quietly([&] { purgeExpiredAudio(*cutoff); });

    // Dropped at once by a lock, before any later turn of the event loop could deliver it.
    auto* run = new QObject(owner);
    // Shared by the lock connection and the callback. The ticket is taken when the work is queued,
    // so a lock at any time after that makes it stale.
    auto guard = std::make_shared<StaleGuard>();
    QObject::connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, run, [guard] { guard->invalidate(); });
    // Read here so that the worker gets a plain path and never touches `context`.
    const QString storeFile = context.storeFile();
    return WorkerTask::run(
        run,
        [storeFile, cutoff]() -> std::optional<MaintenanceRows> {
            // Without a file there is nothing a second connection could open; the callback then
            // searches through the context.
            if (storeFile.isEmpty())
                return std::nullopt;
            return findMaintenanceRows(storeFile, cutoff);
        },
        [run, guard, ticket = guard->current(), &context, &center, now, cutoff,
         done = std::move(done)](WorkerOutcome<std::optional<MaintenanceRows>> outcome) {
            // Deferred, because the callback is still running on behalf of this object. It comes
            // before the stale test so that an abandoned run is released too.
            run->deleteLater();
            if (!guard->isCurrent(ticket))
                return;
            // A search that failed leaves the steps to search the whole store, as they would alone.
            const MaintenanceRows* rows = outcome.failed() || !outcome.value() ? nullptr : &*outcome.value();
            // `rows` points into `outcome`, so it may be used only within this callback. `context`
            // and `center` are held by reference and must outlive the run.
            migrateReporting(context, rows);
            // The result is not needed here: the audio purge, which otherwise depends on it, has
            // already been done.
            if (cutoff)
                quietly([&] { purgeExpiredRecords(context, *cutoff, rows, center); });
            resyncAndSweep(context, now, center);
            // Called after a failed search or purge as well, but not when a lock made the run
            // stale.
            if (done)
                done();
        });
}

MaintenanceRows findMaintenanceRows(const QString& storeFile, std::optional<Timestamp> cutoff)
{
    try {
        // Read-only, so the search cannot change the store. SQLite refuses a path with a symbolic
        // link in it, and waits up to 5000 ms for a lock held by another connection.
        SQLite::Database connection(QFile::encodeName(storeFile).toStdString(),
                                    SQLite::OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, 5000);
        MaintenanceRows rows;
        rows.legacyItems = ModelContext::matchingRows<PassItem>(connection, legacyItemFilter());
        rows.legacyNotes = ModelContext::matchingRows<Note>(connection, legacyNoteFilter());
        // Without a cut-off the four expired lists stay empty, and the caller skips the purge.
        if (cutoff) {
            const RecordFilter expired = expiredFilter(*cutoff);
            rows.expiredItems = ModelContext::matchingRows<PassItem>(connection, expired);
            rows.expiredNotes = ModelContext::matchingRows<Note>(connection, expired);
            rows.expiredDocuments = ModelContext::matchingRows<DocumentItem>(connection, expired);
            rows.expiredPhotos = ModelContext::matchingRows<PhotoItem>(connection, expired);
        }
        return rows;
    } catch (const SQLite::Exception& e) {
        // Translated so that callers meet the store's own error type instead of the database
        // library's.
        throw StoreError(StoreError::fetchFailed, QString::fromUtf8(e.what()));
    }
}

std::optional<Timestamp> trashCutoff(Timestamp now)
{
    // 30 days of the local calendar, so a change to or from summer time moves the cut-off with the clock.
    const QDateTime moment = now.toDateTime().toLocalTime();
    const QDateTime cutoffMoment = moment.addDays(-30);
    if (!cutoffMoment.isValid())
        return std::nullopt;
    // The difference is negative, so adding it goes back in time: normally -2,592,000 seconds (720
    // hours), but -2,588,400 (719 hours) when the clock went forward by an hour in between.
    return now.addingSeconds(static_cast<double>(moment.msecsTo(cutoffMoment)) / 1000.0);
}

std::optional<PassItemMigration> migratePassItem(const std::shared_ptr<PassItem>& item)
{
    // Nothing to do only when both values are sealed and both legacy texts are empty; one leftover
    // text is enough to migrate the item.
    if (item->encryptedService && item->encryptedNickname && item->service.isEmpty() && item->nickname.isEmpty())
        return std::nullopt;
    // Each value is decided on its own: an existing sealed value is kept, and only a missing one
    // is sealed from the legacy text. The item itself stays unchanged until `migrateAmong` writes
    // the result.
    QByteArray service = item->encryptedService ? *item->encryptedService : encryptString(item->service);
    QByteArray nickname = item->encryptedNickname ? *item->encryptedNickname : encryptString(item->nickname);
    return PassItemMigration { item, std::move(service), std::move(nickname) };
}

std::optional<NoteMigration> migrateNote(const std::shared_ptr<Note>& note)
{
    if (note->encryptedInfo && note->info.isEmpty())
        return std::nullopt;
    // As for items, an existing sealed value is kept and the legacy text is cleared later, when
    // the result is written.
    return NoteMigration { note, note->encryptedInfo ? *note->encryptedInfo : encryptString(note->info) };
}

void migrateLegacyPlaintext(ModelContext& context)
{
    migrateAmong(context, nullptr);
}

void migrateLegacyPlaintext(ModelContext& context, const MaintenanceRows& rows)
{
    migrateAmong(context, &rows);
}

namespace {

void migrateAmong(ModelContext& context, const MaintenanceRows* rows)
{
    // Works in three phases: fetch, seal everything, then write and save. Only items and notes can
    // be narrowed to the rows found earlier.
    const auto items = matchingAmong<PassItem>(context, legacyItemFilter(), rows ? &rows->legacyItems : nullptr);
    const auto notes = matchingAmong<Note>(context, legacyNoteFilter(), rows ? &rows->legacyNotes : nullptr);
    // Groups have no row lists, so all of them are fetched and `migrateGroups` picks those in
    // need.
    const auto passGroups = context.fetch<PassGroup>();
    const auto noteGroups = context.fetch<NoteGroup>();
    const auto documentGroups = context.fetch<DocumentGroup>();

    // All sealing happens before the first record is changed, so an exception up to that point
    // leaves nothing to undo.
    std::vector<PassItemMigration> itemMigrations;
    for (const auto& item : items) {
        if (auto migration = migratePassItem(item))
            itemMigrations.push_back(std::move(*migration));
    }
    std::vector<NoteMigration> noteMigrations;
    for (const auto& note : notes) {
        if (auto migration = migrateNote(note))
            noteMigrations.push_back(std::move(*migration));
    }
    const auto passGroupMigrations = migrateGroups(passGroups);
    const auto noteGroupMigrations = migrateGroups(noteGroups);
    const auto documentGroupMigrations = migrateGroups(documentGroups);
    // Avoids a save when nothing changed, the usual case once the legacy texts are gone.
    if (itemMigrations.empty() && noteMigrations.empty() && passGroupMigrations.empty() && noteGroupMigrations.empty()
        && documentGroupMigrations.empty())
        return;

    // The sealed value is set and the legacy text cleared within the same save, so the store does
    // not end up with the text cleared and no sealed value.
    for (const auto& migration : itemMigrations) {
        migration.item->encryptedService = migration.encryptedService;
        migration.item->encryptedNickname = migration.encryptedNickname;
        migration.item->service.clear();
        migration.item->nickname.clear();
    }
    for (const auto& migration : noteMigrations) {
        migration.note->encryptedInfo = migration.encryptedInfo;
        migration.note->info.clear();
    }
    writeGroupMigrations(passGroupMigrations);
    writeGroupMigrations(noteGroupMigrations);
    writeGroupMigrations(documentGroupMigrations);
    try {
        context.save();
    } catch (...) {
        // Undoes the half-finished change in memory, so that a later save, such as the purge's,
        // does not carry it along. The error still goes on to the caller.
        context.rollback();
        throw;
    }
}

} // namespace

void purgeExpiredTrash(ModelContext& context, Timestamp now, NotificationCenter& center)
{
    const std::optional<Timestamp> cutoff = trashCutoff(now);
    // The audio lists are touched only if the records were purged or none had expired. Without a
    // valid cut-off nothing is removed.
    if (cutoff && purgeExpiredRecords(context, *cutoff, nullptr, center))
        purgeExpiredAudio(*cutoff);
}

bool purgeExpiredRecords(ModelContext& context, Timestamp cutoff, const MaintenanceRows* rows,
                         NotificationCenter& center)
{
    // Returns true also when nothing had expired; false means that the search or the save failed
    // and no record was removed.
    const RecordFilter filter = expiredFilter(cutoff);
    std::vector<std::shared_ptr<PassItem>> items;
    std::vector<std::shared_ptr<Note>> notes;
    std::vector<std::shared_ptr<DocumentItem>> documents;
    std::vector<std::shared_ptr<PhotoItem>> photos;
    try {
        items = matchingAmong<PassItem>(context, filter, rows ? &rows->expiredItems : nullptr);
        notes = matchingAmong<Note>(context, filter, rows ? &rows->expiredNotes : nullptr);
        documents = matchingAmong<DocumentItem>(context, filter, rows ? &rows->expiredDocuments : nullptr);
        photos = matchingAmong<PhotoItem>(context, filter, rows ? &rows->expiredPhotos : nullptr);
    } catch (...) {
        // One failed search gives up the whole purge, so that records are not removed on a partial
        // result.
        context.rollback();
        return false;
    }

    if (!items.empty() || !notes.empty() || !documents.empty() || !photos.empty()) {
        // File names are copied now, while the records still exist; the files themselves are
        // removed after the save.
        QStringList pages;
        for (const auto& document : documents)
            pages += document->pageImageFileNames();
        std::vector<std::pair<QString, QString>> photoFiles;
        for (const auto& photo : photos)
            photoFiles.emplace_back(photo->imageFileName, photo->thumbnailFileName);
        // Done while the documents are still in the context. If the save fails, the reminders stay
        // gone, and `resyncDocumentReminders` does not renew them for documents in the trash.
        for (const auto& document : documents)
            removeDocumentReminder(*document, center);

        for (const auto& item : items)
            context.remove(item);
        for (const auto& note : notes)
            context.remove(note);
        for (const auto& document : documents)
            context.remove(document);
        for (const auto& photo : photos)
            context.remove(photo);
        try {
            // One save for all four kinds: either every expired record goes or, after the
            // rollback, none does.
            context.save();
        } catch (...) {
            context.rollback();
            return false;
        }

        // Files go last: had the save failed, the records would still need them. A removal that
        // fails now leaves only an orphan for the sweeps.
        const VaultFolder vault(vaultFolderPath());
        for (const QString& page : pages)
            vault.remove(page, pageExtension);
        // Photos lie in their own folder below the vault; an image and its thumbnail are separate
        // files with separate names.
        const VaultFolder photoFolder(photoFolderPath());
        for (const auto& [image, thumbnail] : photoFiles) {
            photoFolder.remove(image, photoExtension);
            photoFolder.remove(thumbnail, thumbnailExtension);
        }
    }
    return true;
}

void purgeExpiredAudio(Timestamp cutoff)
{
    // Every id some list still names keeps its file: a live entry and a trash entry of the same id
    // can both exist after an interrupted move between lists.
    QSet<QString> referenced;
    // Cleared by any unreadable list, live or trash. The trash lists are still rewritten in that
    // case, but no audio file is deleted.
    bool everyListRead = true;
    for (const QString& fileName : { AudioLibrary::recordingsFile, AudioLibrary::othersFile }) {
        if (const auto list = readAudioList(fileName)) {
            for (const AudioItem& item : *list)
                referenced.insert(item.id);
        } else {
            everyListRead = false;
        }
    }

    // Ids dropped from a trash list that was written back; their files are removed only after
    // every list has been looked at.
    QSet<QString> purged;
    for (const QString& fileName : { AudioLibrary::deletedRecordingsFile, AudioLibrary::deletedOthersFile }) {
        const auto list = readAudioList(fileName);
        if (!list) {
            everyListRead = false;
            continue;
        }
        QSet<QString> expiredIDs;
        for (const AudioItem& item : *list) {
            // An entry without a deletion time, or with one exactly at the cut-off, stays.
            if (item.deletedAt && *item.deletedAt < cutoff)
                expiredIDs.insert(item.id);
        }
        // Filtered by id, not by entry: with an expired a, a newer a and a fresh b, `expiredIDs`
        // is {a} and only b is kept.
        QList<AudioItem> kept;
        for (const AudioItem& item : *list) {
            if (!expiredIDs.contains(item.id))
                kept.append(item);
        }
        // If the shortened list could not be written, none of its ids is purged, and all of them
        // count as referenced so that their files stay.
        if (expiredIDs.isEmpty() || !writeSealedAudioList(kept, fileName)) {
            for (const AudioItem& item : *list)
                referenced.insert(item.id);
            continue;
        }
        for (const AudioItem& item : kept)
            referenced.insert(item.id);
        // Reached only after the shortened list was written, so a file is not deleted while its
        // entry still stands there.
        purged += expiredIDs;
    }

    // A list that cannot be read may name any of the files.
    if (!everyListRead)
        return;
    const VaultFolder vault(vaultFolderPath());
    for (const QString& id : std::as_const(purged)) {
        // An id expired in one list may still be named in another, for instance among the live
        // recordings; its file must then stay.
        if (referenced.contains(id))
            continue;
        // Both possible names are tried; one that does not exist fails unnoticed.
        vault.remove(id, audioExtension);
        vault.remove(id, importedAudioExtension);
    }
}

bool writeSealedAudioList(const QList<AudioItem>& items, const QString& fileName)
{
    // Failure becomes a return value, so the purge can keep the files of this list and go on with
    // the next.
    try {
        saveEncryptedJSONList(items, fileName);
        return true;
    } catch (...) {
        return false;
    }
}

void resyncDocumentReminders(ModelContext& context, Timestamp now, NotificationCenter& center)
{
    // Asked once before the loop, so each document is compared with the same snapshot.
    const QStringList pending = center.pendingRequestIdentifiers();
    std::vector<std::pair<Timestamp, QString>> missing;
    for (const auto& document : context.fetch<DocumentItem>()) {
        // Documents in the trash stay without a reminder until they are restored; the next run
        // then finds them missing.
        if (document->deletedAt || document->reminder() == DocumentReminderOption::off)
            continue;
        const QString identifier = document->reminderIdentifier();
        if (pending.contains(identifier))
            continue;
        // The expiry date is stored sealed; a document whose date cannot be opened is passed over
        // and the others still get their reminders.
        const auto expiry = SealedText::open(document->encryptedExpiryDate);
        if (!expiry)
            continue;
        const auto moment = reminderDate(*expiry, document->reminderDaysBefore);
        // A moment that has already passed is left out, so old documents do not raise a late
        // notification.
        if (moment && *moment > now)
            missing.emplace_back(*moment, identifier);
    }
    // Returning here keeps the permission request away from users who have no reminder to renew.
    if (missing.empty())
        return;
    // The callback may run later, so it takes times and identifiers instead of records. `center`
    // is captured by reference and must still exist then.
    center.requestAuthorization(NotificationCenter::alert | NotificationCenter::sound | NotificationCenter::badge,
                                [&center, missing = std::move(missing)](bool granted) {
                                    if (!granted)
                                        return;
                                    // The document screens may have scheduled one meanwhile; theirs is newer.
                                    const QStringList pendingNow = center.pendingRequestIdentifiers();
                                    for (const auto& [moment, identifier] : missing) {
                                        if (!pendingNow.contains(identifier))
                                            scheduleDocumentReminder(moment, identifier, center);
                                    }
                                });
}

void removeOrphanFiles(const QString& folder, const QSet<QString>& extensions, const QSet<QString>& referencedNames)
{
    const VaultFolder vaultFolder(folder);
    // Lists this folder alone, not the ones below it; hidden entries are left out and so are never
    // removed. A folder that cannot be opened or listed ends the sweep.
    const auto names = vaultFolder.visibleNames();
    if (!names)
        return;
    for (const QString& name : *names) {
        // Splits at the last dot: "a.b.IMGENC" has the base name "a.b" and matches "imgenc". A
        // name without a dot is not ours to judge.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0 || !extensions.contains(name.mid(dot + 1).toLower()))
            continue;
        // Folders and symbolic links stay, even when their names end in a matching extension.
        if (!vaultFolder.isRegularFile(name))
            continue;
        // The base name is compared exactly, without lowering its case, and must be stored without
        // an extension in the referenced set.
        if (referencedNames.contains(name.left(dot)))
            continue;
        vaultFolder.remove(name);
    }
}

void removeOrphanPhotoFiles(ModelContext& context)
{
    QSet<QString> referenced;
    try {
        // Fetched without a filter, so photos still in the trash keep their files. If the fetch
        // throws, the sweep below is skipped and nothing is removed on an incomplete set.
        for (const auto& photo : context.fetch<PhotoItem>()) {
            referenced.insert(photo->imageFileName);
            referenced.insert(photo->thumbnailFileName);
        }
        removeOrphanFiles(photoFolderPath(), { photoExtension, thumbnailExtension }, referenced);
    } catch (...) {
    }
}

void removeOrphanDocumentImages(ModelContext& context)
{
    QSet<QString> referenced;
    try {
        for (const auto& document : context.fetch<DocumentItem>()) {
            for (const QString& page : document->pageImageFileNames())
                referenced.insert(page);
        }
        // Pages lie directly in the vault folder. Photos have the same extension but sit in a
        // folder below it, which the sweep does not enter, so they need not be in the set.
        removeOrphanFiles(vaultFolderPath(), { pageExtension }, referenced);
    } catch (...) {
    }
}

void removeOrphanAudioFiles()
{
    QSet<QString> referenced;
    for (const QString& fileName : { AudioLibrary::recordingsFile, AudioLibrary::othersFile,
                                     AudioLibrary::deletedRecordingsFile, AudioLibrary::deletedOthersFile }) {
        // One unreadable list ends the sweep before any file is removed, as its entries would look
        // like orphans. All four lists count, so audio in the trash keeps its file.
        const auto list = readAudioList(fileName);
        if (!list)
            return;
        for (const AudioItem& item : *list)
            referenced.insert(item.id);
    }
    try {
        removeOrphanFiles(vaultFolderPath(), { audioExtension }, referenced);
    } catch (...) {
    }
}
