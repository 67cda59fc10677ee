/*
 * Keeps the vault's audio lists in memory in step with their sealed files. An edit copies each
 * list it touches into a Change, alters the copy and hands it to commit, which checks that the
 * lists may be written, writes them in order and only then replaces memory and emits the signals.
 * A reload has to come before the first edit, because lists start out as not writable and clear
 * makes them so again. The audio itself lies in separate files named after item ids: adding writes
 * the audio before the list that names it, and deleting removes it after the lists have let go of
 * it.
 */
#include "vault/files/AudioLibrary.h"

#include "common/AtomicFile.h"
#include "common/Clock.h"
#include "common/UuidText.h"
#include "platform/paths/AppPaths.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioDuration.h"
#include "vault/files/AudioListError.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/store/StoreError.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

QString AudioLibrary::LibraryError::localizedDescription() const
{
    switch (code()) {
    case saveFailed:
        return QStringLiteral("The audio list could not be saved.");
    case notInRecentlyDeleted:
        return QStringLiteral("Only recordings in Recently Deleted can be deleted permanently.");
    }
    return Error::localizedDescription();
}

AudioLibrary::AudioLibrary(QObject* parent)
    : QObject(parent)
{
}

const QString& AudioLibrary::fileName(List list)
{
    switch (list) {
    case Recordings:
        return recordingsFile;
    case Others:
        return othersFile;
    case DeletedRecordings:
        return deletedRecordingsFile;
    case DeletedOthers:
        return deletedOthersFile;
    default:
        return groupsFile;
    }
}

AudioLibrary::List AudioLibrary::trashOf(List live)
{
    // Expects a live list: whatever is not Recordings maps to DeletedOthers, even a list that is
    // already trash.
    return live == Recordings ? DeletedRecordings : DeletedOthers;
}

AudioLibrary::List AudioLibrary::liveOf(List trash)
{
    return trash == DeletedRecordings ? Recordings : Others;
}

void AudioLibrary::notify(List list)
{
    switch (list) {
    case Recordings:
        emit recordingsChanged();
        break;
    case Others:
        emit othersChanged();
        break;
    case DeletedRecordings:
        emit deletedRecordingsChanged();
        // deletedItems is built from both trash lists, so a change to either one changes it too.
        emit deletedItemsChanged();
        break;
    case DeletedOthers:
        emit deletedOthersChanged();
        emit deletedItemsChanged();
        break;
    default:
        emit groupsChanged();
        break;
    }
}

QList<AudioItem> AudioLibrary::deletedItems() const
{
    QList<AudioItem> items = m_items[DeletedRecordings] + m_items[DeletedOthers];
    // Dated items come before undated ones, so dates 5, none, 9 end up as 9, 5, none. Two undated
    // items compare as equal, which keeps the ordering strict as the sort requires, and ties stay
    // in list order with recordings ahead of others.
    std::stable_sort(items.begin(), items.end(), [](const AudioItem& a, const AudioItem& b) {
        if (!b.deletedAt)
            return a.deletedAt.has_value();
        return a.deletedAt && *a.deletedAt > *b.deletedAt;
    });
    return items;
}

void AudioLibrary::reload()
{
    // An id can stand in two lists only when a move was cut short between its two writes; the
    // live copy wins, so the item stays where nothing purges it.
    QSet<QString> seen;
    // The live lists have to come first here, because the first list to show an id is the one that
    // keeps it.
    for (List list : { Recordings, Others, DeletedRecordings, DeletedOthers }) {
        QList<AudioItem> items;
        try {
            items = loadEncryptedJSONList<AudioItem>(fileName(list));
            m_readable[list] = true;
        } catch (const Error&) {
            // The assignment above did not happen, so the list stays empty in memory, and this
            // flag makes requireWritable refuse to save that emptiness over the file.
            m_readable[list] = false;
        }
        // This also drops a repeated id within one list, keeping its first entry. Only memory
        // changes; the file keeps the extra entry until the list is next saved.
        items.removeIf([&](const AudioItem& item) {
            if (seen.contains(item.id))
                return true;
            seen.insert(item.id);
            return false;
        });
        m_items[list] = std::move(items);
    }

    QList<AudioGroup> groups;
    try {
        groups = loadEncryptedJSONList<AudioGroup>(groupsFile);
        m_readable[Groups] = true;
    } catch (const Error&) {
        m_readable[Groups] = false;
    }
    // Groups with equal order keep their order from the file.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const AudioGroup& a, const AudioGroup& b) { return a.order < b.order; });
    m_groups = std::move(groups);
    // Only once every list is in: no one sees the library half read.
    for (List list : { Recordings, Others, DeletedRecordings, DeletedOthers, Groups })
        notify(list);
}

void AudioLibrary::clear()
{
    for (List list : { Recordings, Others, DeletedRecordings, DeletedOthers }) {
        m_items[list].clear();
        m_readable[list] = false;
        notify(list);
    }
    m_groups.clear();
    m_readable[Groups] = false;
    notify(Groups);
}

std::optional<QString> AudioLibrary::fileURL(const QString& id)
{
    // Ids come from list files that restores and the phone also write: only a plain name may
    // become a path, so no id can reach outside the vault folder.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/'))
        || id.contains(QChar(u'\0')))
        return std::nullopt;
    // Only builds the path and does not check that the file exists; an id "A1" gives "A1.audioenc"
    // in the vault folder.
    return AppPaths::vaultDir() + QLatin1Char('/') + id + QLatin1String(".audioenc");
}

void AudioLibrary::requireWritable(const std::vector<Change>& changes) const
{
    // Nothing to write needs neither a key nor a readable list, so a reorder that moves nothing
    // succeeds even while locked.
    if (changes.empty())
        return;
    try {
        if (!hasVaultKey())
            throw CryptoError(CryptoError::keyMissing);
        // Every list is checked before the first write, so a damaged second list cannot leave the
        // first one already changed on disk.
        for (const Change& change : changes) {
            if (!m_readable[change.list])
                throw AudioListError(fileName(change.list));
        }
    } catch (const Error& e) {
        qWarning().noquote() << "Failed to save audio metadata:" << e.localizedDescription();
        throw;
    }
}

void AudioLibrary::saveList(const Change& change)
{
    // Leaves m_items and m_groups alone: commit still needs the old contents there to undo earlier
    // writes.
    try {
        if (change.list == Groups)
            saveEncryptedJSONList(change.groups, fileName(change.list));
        else
            saveEncryptedJSONList(change.items, fileName(change.list));
    } catch (const Error& e) {
        qWarning().noquote() << "Failed to save audio metadata:" << e.localizedDescription();
        throw;
    }
}

void AudioLibrary::store(const Change& change)
{
    if (change.list == Groups)
        m_groups = change.groups;
    else
        m_items[change.list] = change.items;
    // Comes after the assignment, so a slot that reads the list gets the new content.
    notify(change.list);
}

void AudioLibrary::commit(const std::vector<Change>& changes)
{
    // Outside the try block: a refusal here comes before any write, so it passes to the caller as
    // it is, with nothing to put back or reload.
    requireWritable(changes);
    for (size_t i = 0; i < changes.size(); ++i) {
        try {
            saveList(changes[i]);
        } catch (const Error&) {
            // Put back what was already written (what memory still holds is what disk had), then
            // show whatever disk now holds rather than a state it does not have.
            for (size_t k = i; k-- > 0;) {
                // If the third write fails (i = 2), the second list is restored and then the
                // first; if the first fails, the loop does not run. The failed list itself needs
                // no restoring, since a list file is replaced atomically. An error while restoring
                // is swallowed so that the remaining lists still get their turn.
                try {
                    const List list = changes[k].list;
                    saveList(Change { list, list == Groups ? QList<AudioItem>() : m_items[list],
                                      list == Groups ? m_groups : QList<AudioGroup>() });
                } catch (const Error&) {
                }
            }
            reload();
            // The caller gets one general code; saveList has already logged the cause.
            throw LibraryError(LibraryError::saveFailed);
        }
    }
    // A separate loop, because storing a list right after its write would destroy the old content
    // that the restore above relies on.
    for (const Change& change : changes)
        store(change);
}

AudioItem AudioLibrary::addRecording(const QByteArray& bytes, const QString& title,
                                     const std::optional<QString>& groupID, double duration, bool measureDuration)
{
    AudioItem item;
    item.id = UuidText::random();
    item.title = title.trimmed();
    if (item.title.isEmpty())
        item.title = tr("New Recording");
    item.groupID = groupID;
    // With measureDuration set, the duration passed in is ignored.
    item.duration = measureDuration ? AudioDuration::measure(bytes) : duration;
    // NaN, infinity and negative lengths all become 0, the value for an unknown duration.
    if (!std::isfinite(item.duration) || item.duration < 0.0)
        item.duration = 0.0;

    const auto key = currentVaultKey.load();
    if (!key)
        throw CryptoError(CryptoError::keyMissing);
    // Appended at the end, since the lists are stored oldest first.
    Change change { Recordings, m_items[Recordings] + QList<AudioItem> { item }, {} };
    // commit checks this again, but checking here refuses a damaged list before any audio file is
    // written.
    requireWritable({ change });

    // A new id is UUID text without a slash or null character, so fileURL has a value to
    // dereference.
    const QString path = *fileURL(item.id);
    AtomicFile::write(path, encryptData(bytes, *key));
    try {
        commit({ change });
    } catch (const Error&) {
        // No list names this audio now, so the file would otherwise stay behind as an orphan.
        QFile::remove(path);
        throw LibraryError(LibraryError::saveFailed);
    }
    return item;
}

// Shared by updateItem and moveItem. The two optionals differ in meaning: no title keeps the
// present one, while no groupID takes the item out of its group. Items in the trash are not
// searched, so their ids change nothing.
void AudioLibrary::updateLiveItem(const QString& id, const std::optional<QString>& title,
                                  const std::optional<QString>& groupID)
{
    for (List list : { Recordings, Others }) {
        const auto& items = m_items[list];
        const auto it = std::find_if(items.begin(), items.end(), [&](const AudioItem& item) { return item.id == id; });
        if (it == items.end())
            continue;
        Change change { list, items, {} };
        // The copy has the same order as the list in memory, so the index found there fits here
        // too.
        AudioItem& target = change.items[it - items.begin()];
        if (title)
            target.title = *title;
        target.groupID = groupID;
        commit({ change });
        // One match is enough, as reload leaves an id in one list only.
        return;
    }
}

void AudioLibrary::updateItem(const QString& id, const QString& title, const std::optional<QString>& groupID)
{
    updateLiveItem(id, title, groupID);
}

void AudioLibrary::moveItem(const QString& id, const std::optional<QString>& groupID)
{
    updateLiveItem(id, std::nullopt, groupID);
}

void AudioLibrary::setDeleted(const QString& id, bool deleted)
{
    // Deleting searches the live lists and restoring searches the trash, so an id already on the
    // wanted side is not found and nothing is written.
    const std::array<List, 2> sources
        = deleted ? std::array { Recordings, Others } : std::array { DeletedRecordings, DeletedOthers };
    for (List source : sources) {
        const auto& items = m_items[source];
        const auto it = std::find_if(items.begin(), items.end(), [&](const AudioItem& item) { return item.id == id; });
        if (it == items.end())
            continue;
        const List target = deleted ? trashOf(source) : liveOf(source);
        AudioItem moved = *it;
        // Keeps the rule that the date is set exactly while the item is in the trash; restoring
        // clears it.
        moved.deletedAt = deleted ? std::optional(Clock::now()) : std::nullopt;
        Change losing { source, items, {} };
        losing.items.removeAt(it - items.begin());
        // The item goes to the end, so a restored one takes the newest place rather than its
        // former one.
        Change gaining { target, m_items[target] + QList<AudioItem> { moved }, {} };
        commit({ gaining, losing });
        return;
    }
}

void AudioLibrary::deletePermanently(const AudioItem& item)
{
    // A copy: `item` may be an element of the very list this changes.
    const QString id = item.id;
    // The audio file is named after the id: removing it would take a live item's audio with it.
    for (List list : { Recordings, Others }) {
        if (std::any_of(m_items[list].cbegin(), m_items[list].cend(),
                        [&](const AudioItem& element) { return element.id == id; }))
            throw LibraryError(LibraryError::notInRecentlyDeleted);
    }
    std::vector<Change> changes;
    for (List list : { DeletedRecordings, DeletedOthers }) {
        // Both trash lists go into one commit, so if either is unreadable the deletion is refused
        // before the audio is touched.
        Change change { list, m_items[list], {} };
        change.items.removeIf([&](const AudioItem& element) { return element.id == id; });
        changes.push_back(std::move(change));
    }
    // A throw here skips the removal below, so a list that still names the item keeps its audio.
    commit(changes);
    if (const auto path = fileURL(id))
        QFile::remove(*path);
}

// Rearranges the given items among the places they already hold; others stay put. With [A, X, B,
// C] stored and C, A, B given newest first, the reversed order is B, A, C and the places are 0, 2
// and 3, so the result is [B, X, A, C].
void AudioLibrary::reorder(const QList<AudioItem>& items)
{
    std::vector<Change> changes;
    for (List list : { Recordings, Others }) {
        const QList<AudioItem>& current = m_items[list];
        QSet<QString> present;
        for (const AudioItem& element : current)
            present.insert(element.id);

        // The moved items in stored order (oldest first).
        QStringList moved;
        for (auto it = items.crbegin(); it != items.crend(); ++it) {
            if (present.contains(it->id))
                moved.append(it->id);
        }
        // One item or none has nothing to trade places with, so this list is not written.
        if (moved.size() < 2)
            continue;

        const QSet<QString> movedIds(moved.begin(), moved.end());
        QList<qsizetype> positions;
        for (qsizetype i = 0; i < current.size(); ++i) {
            if (movedIds.contains(current[i].id))
                positions.append(i);
        }

        Change change { list, current, {} };
        const qsizetype count = std::min(positions.size(), moved.size());
        for (qsizetype k = 0; k < count; ++k) {
            // Looked up in the untouched list, because an earlier round may have overwritten that
            // item's place in the copy. Taking the stored item also keeps outdated fields in the
            // caller's items from being saved.
            const auto source = std::find_if(current.begin(), current.end(),
                                             [&](const AudioItem& element) { return element.id == moved[k]; });
            change.items[positions[k]] = *source;
        }
        changes.push_back(std::move(change));
    }
    commit(changes);
}

void AudioLibrary::createGroup(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    // The first group gets order 0; later ones get one more than the largest, so orders 0, 1 and 5
    // lead to 6 and the new group sorts last.
    qint64 next = 0;
    if (!m_groups.isEmpty()) {
        const qint64 largest
            = std::max_element(m_groups.begin(), m_groups.end(), [](const AudioGroup& a, const AudioGroup& b) {
                  return a.order < b.order;
              })->order;
        // Tested before adding, because overflowing a signed integer is undefined.
        if (largest == std::numeric_limits<qint64>::max())
            throw StoreError(StoreError::noNextOrder);
        next = largest + 1;
    }
    Change change { Groups, {}, m_groups };
    change.groups.append(AudioGroup { UuidText::random(), trimmed, next, Clock::now() });
    commit({ change });
}

void AudioLibrary::renameGroup(const QString& id, const QString& name)
{
    const auto it
        = std::find_if(m_groups.cbegin(), m_groups.cend(), [&](const AudioGroup& group) { return group.id == id; });
    if (it == m_groups.cend())
        return;
    const qsizetype index = it - m_groups.cbegin();
    Change change { Groups, {}, m_groups };
    change.groups[index].name = name;
    commit({ change });
}

// Listed groups take their position in ids as their order; the rest keep the order they had. With
// A, B, C at 0, 1, 2 and ids C, A, the orders become A 1, B 1, C 0. The stable sort settles the
// tie by former place, giving C, A, B.
void AudioLibrary::reorderGroups(const QStringList& ids)
{
    Change change { Groups, {}, m_groups };
    for (qsizetype p = 0; p < ids.size(); ++p) {
        const auto it = std::find_if(change.groups.begin(), change.groups.end(),
                                     [&](const AudioGroup& group) { return group.id == ids[p]; });
        if (it != change.groups.end())
            it->order = p;
    }
    std::stable_sort(change.groups.begin(), change.groups.end(),
                     [](const AudioGroup& a, const AudioGroup& b) { return a.order < b.order; });
    commit({ change });
}

void AudioLibrary::deleteGroup(const QString& id)
{
    // The group and the items that refer to it change in one commit, so a failed write does not
    // leave the group gone with the lists still pointing to it.
    std::vector<Change> changes;
    Change groups { Groups, {}, m_groups };
    groups.groups.removeIf([&](const AudioGroup& group) { return group.id == id; });
    changes.push_back(std::move(groups));
    for (List list : { Recordings, Others }) {
        Change change { list, m_items[list], {} };
        for (AudioItem& item : change.items) {
            // An empty optional never equals an id, so items without a group are left as they are.
            if (item.groupID == id)
                item.groupID.reset();
        }
        changes.push_back(std::move(change));
    }
    commit(changes);
}

std::optional<QByteArray> AudioLibrary::audioData(const AudioItem& item) const
{
    const auto path = fileURL(item.id);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A failed decryption gives the same result as a missing file, so callers cannot tell the two
    // apart.
    try {
        return decryptData(file.readAll());
    } catch (const Error&) {
        return std::nullopt;
    }
}

qint64 AudioLibrary::fileSize(const AudioItem& item) const
{
    const auto path = fileURL(item.id);
    if (!path)
        return 0;
    const QFileInfo info(*path);
    // This counts the sealed bytes, not the plaintext, and a folder of that name counts as 0.
    return info.isFile() ? info.size() : 0;
}
