/*
 * Drives the audio screen's view model through listing, editing, importing, exporting and
 * recording, then checks the library, the files left on disk and the message shown to the user.
 * Recording runs on a fake microphone and a fake permission prompt, so each test decides when an
 * answer, some samples or the end of a capture arrives. Starting, saving, loading and importing
 * return futures. A start must be given its permission answer, and a save its
 * microphones->finish(), before the test waits for them, or the wait has nothing to end it.
 */
#include "features/audio/AudioViewModel.h"

#include "common/UuidText.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/Settings.h"
#include "services/audio/recorder/RecordingFolder.h"
#include "support/AudioPlayerFakes.h"
#include "support/AudioScreenFixture.h"
#include "support/AudioTestSupport.h"
#include "support/Completion.h"
#include "support/FakeAudioInput.h"
#include "support/FakeMicrophonePermission.h"
#include "support/FileSizeLimit.h"
#include "support/SmallFileSystem.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace audio_view_model_test {

using AudioTestSupport::AudioScreenTest;
using Kind = SidebarSelection::Kind;
using namespace AudioTestSupport;

// Adds a text form of the section list to the shared fixture, so that a whole screen can be
// compared as one string. GoogleTest builds a new fixture for each test, so no selection, search
// or recording carries over.
class AudioViewModelTest : public AudioScreenTest
{
protected:
    // Sections as "<group name or id>[<title>]: titles", for readable tables.
    QString describe(const QList<AudioViewModel::Section>& sections) const
    {
        QStringList parts;
        for (const auto& section : sections) {
            // Sections that belong to no group, such as "ungrouped" and "all", match nothing in
            // the loop and keep their id as the name.
            QString name = section.id;
            for (const AudioGroup& group : groups) {
                if (group.id == section.id)
                    name = group.name;
            }
            QStringList titles;
            for (const AudioItem& i : section.items)
                titles << i.title;
            parts << name + u'[' + section.title + QStringLiteral("]: ") + titles.join(u',');
        }
        // No sections at all gives an empty string, whereas one section without items still gives
        // "all[]: ". The tables below rely on that difference.
        return parts.join(QStringLiteral(" | "));
    }
};

TEST_F(AudioViewModelTest, SectionsFollowSelectionAndSearch)
{
    seed();
    const auto group = [&](int index) { return SidebarSelection::group(VaultSection::audio, groups[index].id); };
    // Delta carries the id of a group that no longer exists. The whole-vault view lists it under
    // Other so that it stays reachable, while the Other selection takes only items without a group
    // id and leaves it out.
    const struct
    {
        const char* name;
        SidebarSelection selection;
        QString search;
        QString expected;
    } cases[] = {
        { "all: groups with items, then Other; others reversed before recordings reversed",
          SidebarSelection::vault(VaultSection::audio), QString(),
          "G1[G1]: O1,Beta | ungrouped[Other]: O2 Memo,Delta,Gamma MEMO,Alpha memo" },
        { "search trimmed of spaces and tabs, any case; no group section, so no title",
          SidebarSelection::vault(VaultSection::audio), QStringLiteral("  memo\t"),
          "ungrouped[]: O2 Memo,Gamma MEMO,Alpha memo" },
        { "only spaces shows everything", SidebarSelection::vault(VaultSection::audio), QStringLiteral("   "),
          "G1[G1]: O1,Beta | ungrouped[Other]: O2 Memo,Delta,Gamma MEMO,Alpha memo" },
        { "nothing kept", SidebarSelection::vault(VaultSection::audio), QStringLiteral("zzz"), "" },
        { "a group", group(1), QString(), "all[]: O1,Beta" },
        { "a group without items", group(0), QString(), "all[]: " },
        { "Other: no group id at all, so not the item of a deleted group",
          SidebarSelection::ungrouped(VaultSection::audio), QString(), "all[]: O2 Memo,Gamma MEMO,Alpha memo" },
        { "Recently Deleted, newest first", SidebarSelection::trash(VaultSection::audio), QString(), "all[]: DO,DR" },
        { "Recently Deleted searched", SidebarSelection::trash(VaultSection::audio), QStringLiteral("dr"),
          "all[]: DR" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The search text stays on the model from one case to the next, so each case sets its own,
        // even when it is empty.
        model->setSearchText(c.search);
        // In the whole-vault view a section without items is dropped, so a search that matches
        // nothing gives no sections. A selected group without items still gives its single empty
        // section.
        EXPECT_EQ(describe(model->sections(c.selection)), c.expected);
    }
}

TEST_F(AudioViewModelTest, GroupNamesAndFolding)
{
    seed();
    // The name is looked up among the existing groups, so an item without a group and an item
    // whose group was deleted both give no name.
    EXPECT_EQ(model->groupName(byTitle(QStringLiteral("Beta"))), QStringLiteral("G1"));
    EXPECT_EQ(model->groupName(byTitle(QStringLiteral("Alpha memo"))), std::nullopt);
    EXPECT_EQ(model->groupName(byTitle(QStringLiteral("Delta"))), std::nullopt) << "its group is gone";

    // Folding is keyed by section id rather than by group, which lets the Other section fold too.
    // A second toggle takes the id out of the set again.
    model->toggleSection(QStringLiteral("ungrouped"));
    EXPECT_EQ(model->collapsedSections(), QSet<QString> { QStringLiteral("ungrouped") });
    model->toggleSection(QStringLiteral("ungrouped"));
    EXPECT_TRUE(model->collapsedSections().isEmpty());
}

TEST_F(AudioViewModelTest, FormatDuration)
{
    // Fractions are cut, not rounded, so 59.99 stays at 0:59. Minutes are padded only once there
    // are hours: 3725 is 3600 + 2 * 60 + 5, giving 1:02:05. NaN and infinity have no integer value
    // and converting them is undefined in C++, so they have to be caught before any cast; like
    // negative values they show 0:00.
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        { 0, "0:00" },
        { 59.99, "0:59" },
        { 75.9, "1:15" },
        { 600, "10:00" },
        { 3599, "59:59" },
        { 3600, "1:00:00" },
        { 3725, "1:02:05" },
        { 36000, "10:00:00" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
        { -5, "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioViewModel::formatDuration(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// Trashing or deleting the selected item stops it; any other item's playback is left alone. A
// remembered position survives the trash but not a deletion for good.
TEST_F(AudioViewModelTest, TrashAndDeleteStopTheSelectedItemAndForgetPositionsOnlyForGood)
{
    const AudioItem playing = library.addRecording(tone(120), QStringLiteral("Playing"), std::nullopt, 120, false);
    const AudioItem other = library.addRecording(tone(120), QStringLiteral("Other"), std::nullopt, 120, false);
    // Halfway through, at 60 of 120 seconds, the position is neither at the start nor at the end.
    model->playback().savePlaybackPosition(other.id, 60, 120);
    // Selecting and loading are separate steps. Both are needed here, because trashing stops
    // playback only for the item that is selected.
    model->setSelectedID(playing.id);
    waitForFinished(model->playback().load(playing));
    model->playback().togglePlayback();
    ASSERT_TRUE(model->playback().isPlaying());

    // The other item goes first, while playback is running, to show that the player and the
    // selection are left alone.
    EXPECT_TRUE(model->moveToTrash(other.id));
    EXPECT_TRUE(model->playback().isPlaying());
    EXPECT_EQ(model->selectedID(), playing.id);
    EXPECT_EQ(model->playback().playbackPosition(other.id), 60.0) << "kept in the trash";

    EXPECT_TRUE(model->moveToTrash(playing.id));
    EXPECT_FALSE(model->playback().isPlaying());
    EXPECT_EQ(model->selectedID(), std::nullopt);

    // The item is fetched again by title because it has moved to the trash since the copy above
    // was taken.
    EXPECT_TRUE(model->deletePermanently(byTitle(QStringLiteral("Other"))));
    EXPECT_EQ(model->playback().playbackPosition(other.id), std::nullopt);
    // Deleting for good removes the sealed audio as well as the list entry.
    EXPECT_FALSE(QFile::exists(*AudioLibrary::fileURL(other.id)));
    EXPECT_FALSE(model->errorMessage());
}

// A change that could not be written shows nothing done: the lists stay as disk has them, the
// selection and the player stay, and the user is told.
TEST_F(AudioViewModelTest, AFailedListSaveChangesNothingAndSaysSo)
{
    seed();
    const AudioItem selected = library.addRecording(tone(120), QStringLiteral("Selected"), std::nullopt, 120, false);
    model->setSelectedID(selected.id);
    waitForFinished(model->playback().load(selected));
    model->playback().togglePlayback();
    // A snapshot of the lists as text. All cases run against the same state, so a change that
    // slipped through in one would also fail the cases after it.
    const QString before = lists();
    const AudioItem deleted = library.deletedItems().first();

    // The changes are stored as lambdas so that each runs later, inside the size limit, and not
    // while the table is built.
    const struct
    {
        const char* name;
        std::function<bool()> change;
    } cases[] = {
        { "trash", [&] { return model->moveToTrash(selected.id); } },
        { "restore", [&] { return model->restore(deleted.id); } },
        { "rename", [&] { return model->updateItem(selected.id, QStringLiteral("Renamed"), groups[0].id); } },
        { "move", [&] { return model->moveItem(selected.id, groups[0].id); } },
        { "reorder",
          [&] {
              auto items = library.recordings();
              std::reverse(items.begin(), items.end());
              return model->reorder(items);
          } },
        { "delete for good", [&] { return model->deletePermanently(deleted); } },
        { "empty the trash", [&] { return model->emptyTrash(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a message left by the case before cannot satisfy the
        // check.
        model->setErrorMessage(std::nullopt);
        // Starts as true, so the false expected below can only come from the change itself.
        bool done = true;
        {
            // Every list file is larger: each write fails as on a full disk.
            FileSizeLimit limit(16);
            done = c.change();
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(model->errorMessage(), QStringLiteral("The audio list could not be saved."));
        EXPECT_EQ(lists(), before);
        EXPECT_EQ(model->selectedID(), selected.id);
        EXPECT_TRUE(model->playback().isPlaying());
        // The audio may go only after the list without it has been saved. Removing it first would
        // leave the list on disk naming a file that no longer exists.
        EXPECT_TRUE(QFile::exists(*AudioLibrary::fileURL(deleted.id)));
    }
}

TEST_F(AudioViewModelTest, ImportTitlesGroupSelectionAndSkippedFiles)
{
    seed();
    const QByteArray wav = AudioTestSupport::wav(1.5);
    // Three kinds of input: WAV bytes under an .m4a name, a path where no file was written, and a
    // readable file that holds no audio.
    const QStringList paths
        = { writeTemp(QStringLiteral("Interview.final.m4a"), wav), files.filePath(QStringLiteral("missing.mp3")),
            writeTemp(QStringLiteral("Notes"), "not audio") };
    const int before = library.recordings().size();

    waitForFinished(model->importFiles(paths, groups[0].id));

    ASSERT_EQ(library.recordings().size(), before + 2) << "the unreadable file is skipped";
    // Imported items are appended in the order of the paths, so the first new one sits at the old
    // count.
    const AudioItem interview = library.recordings()[before];
    const AudioItem notes = library.recordings()[before + 1];
    // Only the last extension is dropped, so "Interview.final.m4a" keeps its inner dot and becomes
    // "Interview.final".
    EXPECT_EQ(interview.title, QStringLiteral("Interview.final"));
    EXPECT_NEAR(interview.duration, 1.5, 0.01);
    EXPECT_EQ(interview.groupID, groups[0].id);
    // The bytes come back exactly as imported; nothing is converted on the way in.
    EXPECT_EQ(library.audioData(interview), wav);
    EXPECT_EQ(notes.title, QStringLiteral("Notes"));
    // Content that is not audio is still stored, with a duration of 0. Only a file that cannot be
    // read is skipped.
    EXPECT_EQ(notes.duration, 0.0);
    EXPECT_EQ(model->selectedID(), notes.id) << "the last one stored";
    // A skipped file raises no message of its own.
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->isImporting());

    waitForFinished(model->importFiles({ writeTemp(QStringLiteral("Loose.wav"), wav) }, std::nullopt));
    EXPECT_EQ(library.recordings().last().groupID, std::nullopt);
}

TEST_F(AudioViewModelTest, AFailedImportIsReportedAndLeavesNothing)
{
    const QString path = writeTemp(QStringLiteral("Short.m4a"), "x");
    {
        // Room for the sealed byte, not for the list.
        FileSizeLimit limit(64);
        waitForFinished(model->importFiles({ path }, std::nullopt));
    }
    EXPECT_EQ(model->errorMessage(), QStringLiteral("The audio list could not be saved."));
    EXPECT_TRUE(library.recordings().isEmpty());
    // The sealed audio is written before the list, so when the list cannot be saved that file has
    // to be removed again, or it would stay on disk with no entry pointing to it.
    EXPECT_TRUE(sealedAudioFiles().isEmpty());
    EXPECT_EQ(model->selectedID(), std::nullopt);
}

// The disk that holds the vault is full: the message names the user's file and says why, never
// the vault's own file.
TEST_F(AudioViewModelTest, AnImportOnAFullDiskNamesTheUsersFile)
{
    // Written before the small disk is set up and filled, so that the source itself is complete
    // and only the copy into the vault can fail.
    const QString path = writeTemp(QStringLiteral("Interview.wav"), AudioTestSupport::wav(1.5));
    const SmallFileSystem disk(AppPaths::vaultDir(), 256 * 1024);
    // Not every machine can provide the small file system; the test is then skipped with the
    // reason instead of failing.
    if (!disk.skipReason.isEmpty())
        GTEST_SKIP() << disk.skipReason.toStdString();
    disk.fill();

    waitForFinished(model->importFiles({ path }, std::nullopt));

    EXPECT_EQ(model->errorMessage(), QStringLiteral("Could not import “Interview.wav”: The disk is full"));
    EXPECT_TRUE(library.recordings().isEmpty());
    EXPECT_TRUE(sealedAudioFiles().isEmpty());
}

TEST_F(AudioViewModelTest, ExportOffersTheBytesUnderASafeNameWithTheirExtension)
{
    const QByteArray wav = AudioTestSupport::wav(0.5);
    waitForFinished(model->importFiles({ writeTemp(QStringLiteral("Call with Ann.wav"), wav) }, std::nullopt));
    model->prepareExport(library.recordings().first());
    ASSERT_TRUE(model->exportFile());
    EXPECT_EQ(model->exportFile()->data, wav);
    // The title was stored without its extension, and the export name adds the one that belongs to
    // the audio's type.
    EXPECT_EQ(model->exportName(), QStringLiteral("Call with Ann.wav"));
    EXPECT_EQ(model->exportType(), AudioType::Wav);
    model->clearExport();
    EXPECT_FALSE(model->exportFile());

    // No audio was stored for this item, so preparing it finds nothing to offer. That passes
    // quietly, without a message.
    AudioItem missing = item(QStringLiteral("Missing"));
    model->prepareExport(missing);
    EXPECT_FALSE(model->exportFile()) << "nothing offered for what cannot be read";
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(AudioViewModelTest, ExportNamesAreSafe)
{
    // Each of these characters takes two bytes in UTF-8, so the full title would need 600. With
    // ".m4a" there is room for 125 of them: 250 + 4 = 254 bytes, while 126 would make 256.
    const QString longTitle(300, QChar(0xE9));
    // A slash would split the path, a NUL would end a C string early, and a leading dash can be
    // read as an option by command-line tools; each becomes an underscore. Titles that are empty
    // or name a directory fall back to "Recording", and the generic type adds no extension.
    const struct
    {
        const char* name;
        QString title;
        AudioType type;
        QString expected;
    } cases[] = {
        { "slash", QStringLiteral("a/b"), AudioType::Mp3, QStringLiteral("a_b.mp3") },
        { "NUL", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), AudioType::Flac,
          QStringLiteral("a_b.flac") },
        { "leading dash", QStringLiteral("-rf"), AudioType::Mpeg4Audio, QStringLiteral("_rf.m4a") },
        { "dot", QStringLiteral("."), AudioType::GenericAudio, QStringLiteral("Recording") },
        { "dot dot", QStringLiteral(".."), AudioType::GenericAudio, QStringLiteral("Recording") },
        { "empty", QString(), AudioType::Aiff, QStringLiteral("Recording.aiff") },
        { "long, cut between characters", longTitle, AudioType::Mpeg4Audio,
          QString(125, QChar(0xE9)) + QStringLiteral(".m4a") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = AudioViewModel::exportFileName(c.title, c.type);
        EXPECT_EQ(name, c.expected);
        // The limit counts UTF-8 bytes, not characters, because common file systems allow 255
        // bytes for a name.
        EXPECT_LE(name.toUtf8().size(), 255);
    }
}

TEST_F(AudioViewModelTest, SaveStoresOneSelectedItemWithTheCardsTitleAndGroup)
{
    record(QStringLiteral("GROUP"));
    EXPECT_TRUE(model->recordingTitle().startsWith(QStringLiteral("Recording ")));
    // The line break goes as well when a recording is saved, unlike in the edit sheet, which keeps
    // it.
    model->setRecordingTitle(QStringLiteral("  Standup \n"));
    // Two seconds of samples arrive in one call, so the expected duration does not depend on how
    // long the test runs.
    microphones->deliver(AudioInput::sampleRate * 2);

    const QFuture<void> saved = model->saveRecording();
    // The save stays pending until the microphone reports its end, which gives the test a window
    // to try a second save and a late change of title.
    EXPECT_TRUE(model->isSaving());
    const QFuture<void> second = model->saveRecording();
    EXPECT_TRUE(second.isFinished()) << "a second save does nothing";
    // The title is taken when the save begins, so an edit made while it is pending does not reach
    // the stored item.
    model->setRecordingTitle(QStringLiteral("Too late"));
    microphones->finish();
    waitForFinished(saved);

    ASSERT_EQ(library.recordings().size(), 1);
    const AudioItem stored = library.recordings().first();
    EXPECT_EQ(stored.title, QStringLiteral("Standup"));
    EXPECT_EQ(stored.groupID, QStringLiteral("GROUP"));
    EXPECT_NEAR(stored.duration, 2.0, 0.05);
    EXPECT_EQ(model->selectedID(), stored.id);
    EXPECT_FALSE(model->isRecording());
    EXPECT_FALSE(model->isSaving());
    EXPECT_FALSE(model->errorMessage());
    // Once the item is in the library, the temporary recording must be gone.
    EXPECT_TRUE(recordingFiles().isEmpty());
}

TEST_F(AudioViewModelTest, CancelLeavesNoItemAndNoFile)
{
    record();
    microphones->deliver(AudioInput::sampleRate);
    // Makes sure there is a file to remove; without one, the check after cancelling would prove
    // nothing.
    ASSERT_FALSE(recordingFiles().isEmpty());
    model->cancelRecording();
    EXPECT_FALSE(model->isRecording());
    EXPECT_FALSE(microphones->running);
    EXPECT_TRUE(recordingFiles().isEmpty());

    // With the recording cancelled there is nothing to save, so the future is already finished and
    // the library stays empty.
    EXPECT_TRUE(model->saveRecording().isFinished());
    EXPECT_TRUE(library.recordings().isEmpty());
    EXPECT_TRUE(sealedAudioFiles().isEmpty());
}

// Locking mid-save: the stop comes back after the key is gone. Nothing is stored, the reason is
// shown, and no plaintext is left in the recording folder.
TEST_F(AudioViewModelTest, ALockDuringASaveStoresNothingAndLeavesNoPlaintext)
{
    record();
    microphones->deliver(AudioInput::sampleRate);
    const QFuture<void> saved = model->saveRecording();
    // The key has to go after the save has begun and before the microphone finishes, so that the
    // save meets a locked vault only when it comes to seal the audio.
    currentVaultKey.clear();
    microphones->finish();
    waitForFinished(saved);

    EXPECT_EQ(model->errorMessage(), CryptoError(CryptoError::keyMissing).localizedDescription());
    EXPECT_TRUE(library.recordings().isEmpty());
    EXPECT_FALSE(model->isRecording());
    EXPECT_TRUE(recordingFiles().isEmpty());
    EXPECT_TRUE(sealedAudioFiles().isEmpty());
}

// The screen goes away on lock and cancels; a start still waiting for its answer is given up too.
TEST_F(AudioViewModelTest, ALockWhileRecordingOrStartingLeavesNoCapture)
{
    record();
    microphones->deliver(AudioInput::sampleRate);
    model->cancelRecording();
    EXPECT_TRUE(recordingFiles().isEmpty());

    const QFuture<void> start = model->startRecording(std::nullopt);
    // Cancelled while the permission question is still open. The answer that follows is yes, and
    // even so it must not begin a capture.
    model->cancelRecording();
    permission.answer(true);
    waitForFinished(start);
    EXPECT_FALSE(model->isRecording());
    // The count includes the recording made at the top of the test, so 1 means that the cancelled
    // start never reached the microphone.
    EXPECT_EQ(microphones->starts, 1) << "only the first recording started";
    EXPECT_TRUE(recordingFiles().isEmpty());
}

TEST_F(AudioViewModelTest, StartDoesNothingWhileStartingRecordingOrSaving)
{
    const QFuture<void> first = model->startRecording(std::nullopt);
    EXPECT_TRUE(model->isStarting());
    // The refused call returns a future that is already finished, so a caller waiting on it is not
    // held up by the first start.
    EXPECT_TRUE(model->startRecording(std::nullopt).isFinished());
    EXPECT_EQ(permission.requests, 1);
    permission.answer(true);
    waitForFinished(first);
    ASSERT_TRUE(model->isRecording());

    // The number of permission requests shows whether a start was let through, since a start that
    // goes ahead asks first. It must stay at 1 both while recording and while saving.
    model->startRecording(std::nullopt);
    EXPECT_EQ(permission.requests, 1);
    microphones->deliver(AudioInput::sampleRate);
    const QFuture<void> saved = model->saveRecording();
    model->startRecording(std::nullopt);
    EXPECT_EQ(permission.requests, 1) << "not while saving";
    microphones->finish();
    waitForFinished(saved);
    EXPECT_EQ(microphones->starts, 1);
    EXPECT_EQ(library.recordings().size(), 1);
}

TEST_F(AudioViewModelTest, RefusedOrFailedStartsChangeOnlyTheGroupAndTheMessage)
{
    // Taken before the first attempt, to show that a refused start does not reset the meter.
    const QList<double> levels = model->levels();
    const QFuture<void> refused = model->startRecording(QStringLiteral("G"));
    permission.answer(false);
    waitForFinished(refused);
    // The chosen group is kept even though no recording came of it.
    EXPECT_EQ(model->recordingGroupID(), QStringLiteral("G"));
    EXPECT_EQ(model->errorMessage(),
              QStringLiteral("Allow Moravelle to use the microphone in your system's privacy settings."));
    EXPECT_FALSE(model->isRecording());
    EXPECT_EQ(model->recordingTitle(), QString());
    EXPECT_EQ(model->levels(), levels);
    EXPECT_EQ(microphones->starts, 0);

    // This time permission is granted and the microphone itself fails, which takes the other error
    // path and has its own message.
    microphones->refuseStart = true;
    const QFuture<void> failed = model->startRecording(std::nullopt);
    permission.answer(true);
    waitForFinished(failed);
    EXPECT_EQ(model->errorMessage(), QStringLiteral("No microphone is available."));
    EXPECT_FALSE(model->isRecording());
    // The starting state must be cleared after a failure, or each later start would be turned away
    // as a duplicate.
    EXPECT_FALSE(model->isStarting());
}

TEST_F(AudioViewModelTest, StartingStopsPlayback)
{
    const AudioItem playing = library.addRecording(tone(120), QStringLiteral("Playing"), std::nullopt, 120, false);
    waitForFinished(model->playback().load(playing));
    model->playback().togglePlayback();
    ASSERT_TRUE(model->playback().isPlaying());
    record();
    EXPECT_FALSE(model->playback().isPlaying());
    model->cancelRecording();
}

// The meter keeps 40 levels; paused, the clock stands still and the trace runs flat at 0.02.
TEST_F(AudioViewModelTest, TheMeterFreezesWhilePaused)
{
    record();
    // A new recording begins with a full trace of 0.05, so the meter has its final length before
    // any sound arrives.
    EXPECT_EQ(model->levels(), QList<double>(AudioViewModel::levelCount, 0.05));
    microphones->deliver(AudioInput::sampleRate, 1.0f);
    // The tests call the meter step by hand. Each call refreshes the clock and appends one level,
    // dropping the oldest.
    model->runLevelMeter();
    EXPECT_DOUBLE_EQ(model->recordingTime(), 1.0);
    EXPECT_DOUBLE_EQ(model->levels().last(), 1.0);

    model->toggleRecordingPause();
    EXPECT_TRUE(model->isRecordingPaused());
    EXPECT_TRUE(microphones->suspended);
    // Another second arrives while paused, but it must not count: the clock stays at 1.0.
    microphones->deliver(AudioInput::sampleRate);
    model->runLevelMeter();
    EXPECT_DOUBLE_EQ(model->recordingTime(), 1.0);
    EXPECT_DOUBLE_EQ(model->levels().last(), 0.02);

    model->toggleRecordingPause();
    microphones->deliver(AudioInput::sampleRate / 2);
    // One step for each slot pushes out the whole starting trace. The half second delivered after
    // resuming adds to the first second, giving 1.5, with the paused second left out.
    for (int tick = 0; tick < AudioViewModel::levelCount; ++tick)
        model->runLevelMeter();
    EXPECT_DOUBLE_EQ(model->recordingTime(), 1.5);
    EXPECT_EQ(model->levels().size(), AudioViewModel::levelCount);
    EXPECT_FALSE(model->levels().contains(0.05)) << "all 40 come from this recording";
    model->cancelRecording();
}

TEST_F(AudioViewModelTest, TheChosenMicrophoneIsRemembered)
{
    model->setMicrophoneID(QStringLiteral("usb"));
    // A second model has to read the choice from the stored settings, since it shares no state
    // with the first.
    EXPECT_EQ(makeModel()->microphoneID(), QStringLiteral("usb"));
    record();
    EXPECT_EQ(microphones->startedID, QStringLiteral("usb"));
    model->cancelRecording();

    model->setMicrophoneID(std::nullopt);
    // Going back to the default removes the key altogether, so that a new model finds no choice
    // instead of an empty one.
    EXPECT_FALSE(settings->contains(AudioViewModel::microphoneKey));
    EXPECT_EQ(makeModel()->microphoneID(), std::nullopt);
}

} // namespace audio_view_model_test
