// The five audio lists in the vault folder are written by us, by restores and by the phone; the
// text sealed inside is what this target varies. An item's id names its audio file, so no id may
// ever name a path outside the vault folder.
#include "FuzzSupport.h"
#include "platform/paths/AppPaths.h"
#include "vault/crypto/AesGcm.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString listFiles[]
    = { AudioLibrary::recordingsFile, AudioLibrary::othersFile, AudioLibrary::deletedRecordingsFile,
        AudioLibrary::deletedOthersFile, AudioLibrary::groupsFile };

void checkFileName(const QString& id)
{
    const std::optional<QString> path = AudioLibrary::fileURL(id);
    if (!path)
        return;
    const QFileInfo file(*path);
    FUZZ_CHECK(QDir::cleanPath(*path) == *path);
    FUZZ_CHECK(file.absolutePath() == AppPaths::vaultDir());
    FUZZ_CHECK(file.fileName() == id + QStringLiteral(".audioenc"));
}

bool sameItem(const AudioItem& a, const AudioItem& b)
{
    return a.id == b.id && a.title == b.title && a.duration == b.duration && a.groupID == b.groupID
        && a.deletedAt.has_value() == b.deletedAt.has_value()
        && (!a.deletedAt || a.deletedAt->referenceSeconds() == b.deletedAt->referenceSeconds());
}

// A list that reads is written back and reads again the same.
template<typename T, typename Same> void checkRoundTrip(const QString& fileName, Same same)
{
    QList<T> list;
    try {
        list = loadEncryptedJSONList<T>(fileName);
    } catch (const AudioListError&) {
        return;
    }
    saveEncryptedJSONList(list, fileName);
    const QList<T> again = loadEncryptedJSONList<T>(fileName);
    FUZZ_CHECK(again.size() == list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        FUZZ_CHECK(same(again[i], list[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the list; the rest is its text.
    const QString& fileName = listFiles[data[0] % std::size(listFiles)];
    for (const QString& name : listFiles)
        QFile::remove(EncryptedJSONList::path(name));
    fuzzWriteFile(EncryptedJSONList::path(fileName), AesGcm::seal(fuzzBytes(data + 1, size - 1), fuzzKey()));

    // A file beside the vault folder, where an id with a way out would lead.
    const QString outside = QFileInfo(AppPaths::vaultDir()).absolutePath() + QStringLiteral("/outside.audioenc");
    fuzzWriteFile(outside, QByteArray("not the vault's"));

    AudioLibrary library;
    library.reload();
    const QList<AudioItem> items
        = library.recordings() + library.others() + library.deletedRecordings() + library.deletedOthers();
    for (const AudioItem& item : items)
        checkFileName(item.id);

    // Deleting for good removes only files in the vault folder; moving to the trash loses nothing.
    try {
        if (!library.deletedItems().isEmpty())
            library.deletePermanently(library.deletedItems().first());
        if (!library.recordings().isEmpty()) {
            const QString id = library.recordings().first().id;
            library.setDeleted(id, true);
            library.reload();
            FUZZ_CHECK(std::any_of(library.deletedRecordings().cbegin(), library.deletedRecordings().cend(),
                                   [&](const AudioItem& item) { return item.id == id; }));
        }
    } catch (const AudioLibrary::LibraryError&) {
    } catch (const AudioListError&) {
    }
    FUZZ_CHECK(QFile::exists(outside));

    if (fileName == AudioLibrary::groupsFile)
        checkRoundTrip<AudioGroup>(fileName, std::equal_to<AudioGroup>());
    else
        checkRoundTrip<AudioItem>(fileName, sameItem);
    return 0;
}
