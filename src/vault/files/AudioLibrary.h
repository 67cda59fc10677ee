#pragma once

#include "common/Error.h"
#include "vault/files/AudioGroup.h"
#include "vault/files/AudioItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

// The vault's audio: sealed audio files in the vault folder and five sealed JSON lists beside them,
// held here in memory. Main thread only.
//
// Every change writes the list files first and shows the new state only once they are on disk. A
// list whose file could not be read is never written over: changes to it are refused with
// AudioListError until a reload reads it, so its recordings stay named.
class AudioLibrary : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<AudioItem> recordings READ recordings NOTIFY recordingsChanged)
    Q_PROPERTY(QList<AudioItem> others READ others NOTIFY othersChanged)
    Q_PROPERTY(QList<AudioItem> deletedRecordings READ deletedRecordings NOTIFY deletedRecordingsChanged)
    Q_PROPERTY(QList<AudioItem> deletedOthers READ deletedOthers NOTIFY deletedOthersChanged)
    Q_PROPERTY(QList<AudioGroup> groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(QList<AudioItem> deletedItems READ deletedItems NOTIFY deletedItemsChanged)

public:
    class LibraryError : public Error
    {
    public:
        enum Code
        {
            saveFailed,
            // Deleting for good an item that is still live (not in Recently Deleted).
            notInRecentlyDeleted,
        };
        explicit LibraryError(Code code)
            : Error("AudioLibrary.LibraryError", code)
        {
        }
        QString localizedDescription() const override;
    };

    static inline const QString recordingsFile = QStringLiteral("recordings.json");
    static inline const QString othersFile = QStringLiteral("others.json");
    static inline const QString deletedRecordingsFile = QStringLiteral("recordings-trash.json");
    static inline const QString deletedOthersFile = QStringLiteral("others-trash.json");
    static inline const QString groupsFile = QStringLiteral("audio-groups.json");

    explicit AudioLibrary(QObject* parent = nullptr);

    const QList<AudioItem>& recordings() const { return m_items[Recordings]; }
    const QList<AudioItem>& others() const { return m_items[Others]; }
    const QList<AudioItem>& deletedRecordings() const { return m_items[DeletedRecordings]; }
    const QList<AudioItem>& deletedOthers() const { return m_items[DeletedOthers]; }
    const QList<AudioGroup>& groups() const { return m_groups; }
    // Both trash lists, most recently deleted first; an item without a date comes last.
    QList<AudioItem> deletedItems() const;

    // Reads all five lists. A missing file is an empty list; a file that cannot be read shows as an
    // empty list and is marked so that nothing is written over it.
    void reload();
    // Empties the lists (on lock); no file is touched, and nothing is written until the next reload.
    void clear();

    // The sealed audio file of an item; nullopt for an id that cannot name a file in the vault folder.
    static std::optional<QString> fileURL(const QString& id);

    // Seals and stores new audio as the newest recording. With `measureDuration` the duration is
    // read from the bytes instead (0 when they hold no audio). Throws CryptoError(keyMissing) while
    // locked, AudioListError when "recordings.json" is damaged, the sealing or file error when
    // the audio cannot be written, and LibraryError(saveFailed) when the list cannot; on any failure
    // nothing stays behind.
    AudioItem addRecording(const QByteArray& bytes, const QString& title, const std::optional<QString>& groupID,
                           double duration, bool measureDuration);

    // The operations below change nothing and write nothing for ids that match nothing. When a list
    // cannot be written they reload from disk and throw: CryptoError(keyMissing) while locked,
    // AudioListError for a damaged list, LibraryError(saveFailed) for a
    // failed write.
    void updateItem(const QString& id, const QString& title, const std::optional<QString>& groupID);
    void moveItem(const QString& id, const std::optional<QString>& groupID);
    // Moves an item between the live and trash lists of its kind; the list that gains it is written
    // first, so a failure never leaves it in neither file.
    void setDeleted(const QString& id, bool deleted);
    // Removes an item from both trash lists and then its audio file; the file stays when the lists
    // could not be written. An id that is still live is refused with
    // LibraryError(notInRecentlyDeleted), with nothing changed.
    void deletePermanently(const AudioItem& item);
    // `items` in display order (newest first); only their order is used.
    void reorder(const QList<AudioItem>& items);
    // StoreError(noNextOrder), with nothing written, when the largest order is the greatest integer.
    void createGroup(const QString& name);
    void renameGroup(const QString& id, const QString& name);
    void reorderGroups(const QStringList& ids);
    void deleteGroup(const QString& id);

    // The plaintext of an item's audio; nullopt when it cannot be read or opened.
    std::optional<QByteArray> audioData(const AudioItem& item) const;
    // Size of the sealed file in bytes; 0 when unknown.
    qint64 fileSize(const AudioItem& item) const;

signals:
    void recordingsChanged();
    void othersChanged();
    void deletedRecordingsChanged();
    void deletedOthersChanged();
    void groupsChanged();
    void deletedItemsChanged();

private:
    enum List
    {
        Recordings,
        Others,
        DeletedRecordings,
        DeletedOthers,
        Groups,
        ListCount
    };

    // One list's new content, waiting to be written.
    struct Change
    {
        List list;
        QList<AudioItem> items;
        QList<AudioGroup> groups;
    };

    static const QString& fileName(List list);
    static List trashOf(List live);
    static List liveOf(List trash);

    // Throws when any of the lists may not be written now.
    void requireWritable(const std::vector<Change>& changes) const;
    // Writes the changes in order, then shows them. On a failed write the lists already written
    // are put back, everything is reloaded from disk, and the error is thrown.
    void commit(const std::vector<Change>& changes);
    void saveList(const Change& change);
    void store(const Change& change);
    void notify(List list);
    void updateLiveItem(const QString& id, const std::optional<QString>& title, const std::optional<QString>& groupID);

    std::array<QList<AudioItem>, 4> m_items;
    QList<AudioGroup> m_groups;
    // Whether each list was read from disk since construction or the last clear; a list that was
    // not may not be written.
    std::array<bool, ListCount> m_readable {};
};
