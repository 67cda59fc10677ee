/*
 * Checks how a restore merges an archive's audio lists into those of the vault, and where it keeps
 * the result until it is applied. The first two tests call the merge functions on lists held in
 * memory. The fixture's tests seal lists under the vault key, run stageAudioMetadata() and look at
 * what it leaves in a BackupStaging folder or at the error it throws. The last three cover that
 * folder alone: its mode, its layout and its removal. Lists of audio items are written as short
 * texts such as "A:mine B:theirs-".
 */
#include "services/backup/restore/AudioListMerge.h"

#include "common/UuidText.h"
#include "platform/paths/AppPaths.h"
#include "services/backup/BackupServiceError.h"
#include "services/backup/restore/BackupStaging.h"
#include "support/AudioTestSupport.h"
#include "support/ErrorMatchers.h"
#include "support/TestFiles.h"
#include "vault/crypto/SealedJsonFile.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;
using CT = BackupManifest::ContentType;

const Timestamp audioTrashed = Timestamp::fromReferenceSeconds(700);

AudioItem liveAudio(const QString& id, const QString& title)
{
    return { id, title, 1.5, std::nullopt, std::nullopt };
}

AudioItem trashedAudio(const QString& id, const QString& title)
{
    return { id, title, 1.5, std::nullopt, audioTrashed };
}

// "id:title", with "-" after an item that has a deletion date.
QString audioText(const QList<AudioItem>& items)
{
    QStringList out;
    for (const auto& item : items)
        out.append(item.id + u':' + item.title + (item.deletedAt ? u"-"_s : u""_s));
    return out.join(u' ');
}

// The reverse of audioText.
QList<AudioItem> audioList(const QString& text)
{
    QList<AudioItem> items;
    // Skipping empty parts makes an empty text an empty list. "A:mine B:gone-" gives a live A
    // titled "mine" and a trashed B titled "gone", so an id or title must hold no space or colon,
    // and a title must not end in "-".
    for (QString item : text.split(u' ', Qt::SkipEmptyParts)) {
        const bool trashed = item.endsWith(u'-');
        if (trashed)
            item.chop(1);
        const QStringList parts = item.split(u':');
        items.append(trashed ? trashedAudio(parts[0], parts[1]) : liveAudio(parts[0], parts[1]));
    }
    return items;
}

TEST(AudioListMergeTest, TheVaultsItemsStayAndTheArchivesNewOnesFollow)
{
    struct Case
    {
        const char* name;
        // Lists in the form of audioText.
        QString archivedActive, archivedTrash, active, trash;
        QString expectedActive, expectedTrash;
        qsizetype added;
    };
    // An id the vault already has keeps the vault's title. In the third case A is trashed here but
    // live in the archive: it leaves the trash, goes behind C as "A:mine" without its date, and
    // counts as one added. In the fourth, the archive's trash doesn't pull a live A down. Within
    // the archive the first of two equal ids wins, and a live item wins over a trashed one.
    const Case cases[] = {
        { "nothing new", u"A:theirs"_s, u"B:theirs-"_s, u"A:mine"_s, u"B:mine-"_s, u"A:mine"_s, u"B:mine-"_s, 0 },
        { "a new item comes without a deletion date", u"B:theirs-"_s, u""_s, u"A:mine"_s, u""_s, u"A:mine B:theirs"_s,
          u""_s, 1 },
        { "live there, trashed here: back as this vault has it", u"A:theirs"_s, u""_s, u"C:mine"_s, u"A:mine-"_s,
          u"C:mine A:mine"_s, u""_s, 1 },
        { "trashed there, live here", u""_s, u"A:theirs-"_s, u"A:mine"_s, u""_s, u"A:mine"_s, u""_s, 0 },
        { "only trashed items", u""_s, u"B:theirs-"_s, u""_s, u""_s, u""_s, u"B:theirs-"_s, 1 },
        { "an id twice", u"B:one B:two"_s, u""_s, u""_s, u""_s, u"B:one"_s, u""_s, 1 },
        { "live and trashed in the archive", u"B:live"_s, u"B:gone-"_s, u""_s, u""_s, u"B:live"_s, u""_s, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = BackupService::mergeAudioLists(audioList(c.archivedActive), audioList(c.archivedTrash),
                                                           audioList(c.active), audioList(c.trash));
        EXPECT_EQ(audioText(merged.active), c.expectedActive);
        EXPECT_EQ(audioText(merged.trash), c.expectedTrash);
        EXPECT_EQ(merged.added, c.added);
        EXPECT_EQ(merged.changed, c.added > 0);
    }
}

TEST(AudioListMergeTest, GroupsThisVaultHasKeepTheirNames)
{
    const AudioGroup mine { u"G1"_s, u"Mine"_s, 4, Timestamp::fromReferenceSeconds(1) };
    const AudioGroup theirs { u"G1"_s, u"Theirs"_s, 0, Timestamp::fromReferenceSeconds(2) };
    const AudioGroup added { u"G2"_s, u"New"_s, 4, Timestamp::fromReferenceSeconds(3) };
    const AudioGroup addedTwice { u"G2"_s, u"Twice"_s, 5, Timestamp::fromReferenceSeconds(3) };

    // G1 stays "Mine" with its other fields as they were. G2 comes in once, in the form met first,
    // so the second G2 with its 5 is dropped and the count is 1.
    const auto merged = BackupService::mergeAudioGroups({ theirs, added, addedTwice }, { mine });
    EXPECT_EQ(merged.groups, (QList<AudioGroup> { mine, added }));
    EXPECT_EQ(merged.added, 1);
    EXPECT_EQ(BackupService::mergeAudioGroups({ theirs }, { mine }).added, 0);
}

// The vault's five lists sealed under the vault key, and a staging folder for each test.
class AudioStagingTest : public AudioTestSupport::VaultFolderTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes up first and comes down last, so the staging folder is made and
        // removed while the base fixture stands.
        AudioTestSupport::VaultFolderTest::SetUp();
        key = currentVaultKey.load();
        staging = BackupStaging::create();
    }
    void TearDown() override
    {
        staging.remove();
        AudioTestSupport::VaultFolderTest::TearDown();
    }

    // Path and content of each file under the vault folder, hidden ones included, so comparing two
    // of these maps also shows a file that was added or removed.
    static QMap<QString, QByteArray> vaultFiles()
    {
        QMap<QString, QByteArray> files;
        for (QDirIterator it(AppPaths::vaultDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            files.insert(path, readFile(path));
        }
        return files;
    }
    // Opens the staged file with the vault's own key, so it also checks under which key staging
    // sealed it.
    template<typename T> QList<T> staged(const StagedAudioMetadata& entry)
    {
        QList<T> list;
        const Json::Value array = SealedJsonFile::read(entry.stagedURL, *key).value();
        for (const auto& element : array)
            list.append(T::fromJson(element));
        return list;
    }

    VaultKeySlot::KeyPointer key;
    BackupStaging staging;
};

TEST_F(AudioStagingTest, ChangedListsAreStagedWholeAndTheVaultIsLeftAlone)
{
    const AudioGroup mine { u"G1"_s, u"Mine"_s, 0, Timestamp::fromReferenceSeconds(1) };
    const AudioGroup added { u"G2"_s, u"New"_s, 0, Timestamp::fromReferenceSeconds(2) };
    saveEncryptedJSONList(QList<AudioGroup> { mine }, AudioLibrary::groupsFile);
    saveEncryptedJSONList(QList<AudioItem> { liveAudio(u"R1"_s, u"mine"_s) }, AudioLibrary::recordingsFile);
    saveEncryptedJSONList(QList<AudioItem> { trashedAudio(u"R2"_s, u"mine"_s) }, AudioLibrary::deletedRecordingsFile);
    BackupManifest m;
    m.audioGroups = { { u"G1"_s, u"Theirs"_s, 3, {} }, added };
    m.recordedAudio
        = { liveAudio(u"R1"_s, u"theirs"_s), liveAudio(u"R2"_s, u"theirs"_s), liveAudio(u"R3"_s, u"theirs"_s) };
    m.deletedOtherAudio = { trashedAudio(u"O1"_s, u"theirs"_s) };
    const auto before = vaultFiles();

    const auto result = BackupService::stageAudioMetadata(m, staging, *key);

    EXPECT_EQ(vaultFiles(), before);
    const QString folder = staging.directoryURL + u"/metadata/"_s;
    // A count belongs to a pair of lists and stands with the live one: others.json says 1 though
    // O1 went to others-trash.json. R2 came back from the trash and R3 is new, hence 2 for
    // recordings.json; recordings-trash.json has 0 but is staged, since R2 left it.
    EXPECT_EQ(result.audioMetadata,
              (QList<StagedAudioMetadata> { { u"audio-groups.json"_s, folder + u"audio-groups.json"_s, 1 },
                                            { u"recordings.json"_s, folder + u"recordings.json"_s, 2 },
                                            { u"recordings-trash.json"_s, folder + u"recordings-trash.json"_s, 0 },
                                            { u"others.json"_s, folder + u"others.json"_s, 1 },
                                            { u"others-trash.json"_s, folder + u"others-trash.json"_s, 0 } }));
    // Two recordings and one other item; the added group isn't counted.
    EXPECT_EQ(result.audioAdditionCount, 3);
    EXPECT_EQ(staged<AudioGroup>(result.audioMetadata[0]), (QList<AudioGroup> { mine, added }));
    EXPECT_EQ(audioText(staged<AudioItem>(result.audioMetadata[1])), u"R1:mine R2:mine R3:theirs"_s);
    EXPECT_EQ(audioText(staged<AudioItem>(result.audioMetadata[2])), u""_s);
    EXPECT_EQ(audioText(staged<AudioItem>(result.audioMetadata[3])), u""_s);
    EXPECT_EQ(audioText(staged<AudioItem>(result.audioMetadata[4])), u"O1:theirs-"_s);

    // Once those lists are the vault's, the same archive stages nothing.
    for (const auto& entry : result.audioMetadata)
        writeFile(EncryptedJSONList::path(entry.fileName), readFile(entry.stagedURL));
    // A folder of its own, since the first one already holds a metadata folder and the last check
    // here is that none is made.
    const BackupStaging again = BackupStaging::create();
    const auto removeAgain = qScopeGuard([&] { again.remove(); });
    const auto repeated = BackupService::stageAudioMetadata(m, again, *key);
    EXPECT_TRUE(repeated.audioMetadata.isEmpty());
    EXPECT_EQ(repeated.audioAdditionCount, 0);
    EXPECT_FALSE(exists(again.directoryURL + u"/metadata"_s));
}

TEST_F(AudioStagingTest, ADamagedListOfTheVaultStopsTheStaging)
{
    BackupManifest m;
    m.recordedAudio = { liveAudio(u"R1"_s, u"theirs"_s) };
    // Each call damages one list and removes it again, so the file named in the error can only be
    // the one just written.
    const auto damaged = [&](const QString& fileName, const QByteArray& sealed) {
        SCOPED_TRACE(fileName.toStdString());
        writeFile(EncryptedJSONList::path(fileName), sealed);
        try {
            BackupService::stageAudioMetadata(m, staging, *key);
            ADD_FAILURE() << "staged over a damaged list";
        } catch (const BackupServiceError& e) {
            EXPECT_EQ(e.code(), BackupServiceError::unreadableAudioMetadata);
            EXPECT_EQ(e.payload(), fileName);
        }
        QFile::remove(EncryptedJSONList::path(fileName));
    };
    // Three kinds of damage: the right key but an object where an array belongs, an array sealed
    // under another key, and bytes that were never sealed. The manifest has recordings only, so
    // the groups list is read even when the archive brings no groups.
    damaged(AudioLibrary::deletedRecordingsFile, encryptData("{}", *key));
    damaged(AudioLibrary::groupsFile, encryptData("[]", SymmetricKey::random()));
    damaged(AudioLibrary::recordingsFile, "short");
}

TEST(BackupStagingTest, EachRestoreGetsItsOwnPrivateFolderBesideTheVault)
{
    // mkdir() drops the umask's bits from the mode it is given: under 0277 a request for 0700
    // leaves 0500, without the owner's write bit. The folder has to end as 0700 under both masks,
    // so the mode can't be left to mkdir() alone.
    for (const mode_t mask : { mode_t(022), mode_t(0277) }) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process, so it is put back as soon as the first folder
        // exists.
        const mode_t previous = ::umask(mask);
        const BackupStaging first = BackupStaging::create();
        ::umask(previous);
        const BackupStaging second = BackupStaging::create();
        const auto remove = qScopeGuard([&] {
            first.remove();
            second.remove();
        });
        const QString prefix = AppPaths::tmpDir() + u"/Moravelle-Restore-"_s;
        ASSERT_TRUE(first.directoryURL.startsWith(prefix));
        EXPECT_TRUE(UuidText::parse(first.directoryURL.mid(prefix.size())));
        EXPECT_EQ(first.directoryURL.mid(prefix.size()), first.directoryURL.mid(prefix.size()).toUpper());
        EXPECT_NE(first.directoryURL, second.directoryURL);

        struct stat folder
        {
        }, vault {};
        ASSERT_EQ(::stat(QFile::encodeName(first.directoryURL).constData(), &folder), 0);
        ASSERT_EQ(::stat(QFile::encodeName(AppPaths::vaultDir()).constData(), &vault), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        // A rename works only within one file system, so a staged file can be renamed into the
        // vault only if both folders are on the same one.
        EXPECT_EQ(folder.st_dev, vault.st_dev);
    }
}

TEST(BackupStagingTest, FilesAndListsHaveTheirPlaces)
{
    const BackupStaging staging = BackupStaging::create();
    const auto remove = qScopeGuard([&] { staging.remove(); });
    const struct
    {
        CT type;
        QString path;
    } places[] = {
        { CT::document, u"/document/P1.imgenc"_s },
        { CT::photo, u"/photo/P1.imgenc"_s },
        { CT::photoThumbnail, u"/photoThumbnail/P1.thmbenc"_s },
        { CT::audio, u"/audio/P1.audioenc"_s },
    };
    for (const auto& place : places) {
        EXPECT_EQ(staging.stagedURL(place.type, u"P1"_s), staging.directoryURL + place.path);
        // The first call has made the type's folder, so the second must cope with one that is
        // there and give the same path.
        EXPECT_EQ(staging.stagedURL(place.type, u"P1"_s), staging.directoryURL + place.path) << "asked again";
        EXPECT_TRUE(QFileInfo(staging.directoryURL + place.path).dir().exists());
    }
    EXPECT_EQ(staging.metadataDirectory(u"recordings.json"_s), staging.directoryURL + u"/metadata/recordings.json"_s);
    EXPECT_TRUE(QDir(staging.directoryURL + u"/metadata"_s).exists());
}

TEST(BackupStagingTest, RemovingTakesEverythingInsideAndFollowsNoLink)
{
    const BackupStaging staging = BackupStaging::create();
    writeFile(staging.stagedURL(CT::audio, u"A1"_s));
    const QString outside = AppPaths::tmpDir() + u"/outside"_s;
    writeFile(outside + u"/kept"_s);
    ASSERT_TRUE(QFile::link(outside, staging.directoryURL + u"/audio/link"_s));

    staging.remove();
    EXPECT_FALSE(exists(staging.directoryURL));
    EXPECT_TRUE(exists(outside + u"/kept"_s));
    // With the folder gone, a second remove() must pass without an exception.
    staging.remove();
    QDir(outside).removeRecursively();
}

} // namespace
