/*
 * Gives each test a real AudioLibrary on an emptied vault folder and builds the view model on it,
 * with fakes at the edges. The test acts through the model and moves playback through the shared
 * output and clock states. It then checks the result in the library's lists or in the folders.
 * Set-up leaves the library without seeded items; a test that needs some calls seed, which writes
 * the files and reloads the same library that the model refers to.
 */
#pragma once

#include "common/UuidText.h"
#include "features/audio/AudioViewModel.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/Settings.h"
#include "services/audio/recorder/RecordingFolder.h"
#include "support/AudioPlayerFakes.h"
#include "support/AudioTestSupport.h"
#include "support/Completion.h"
#include "support/FakeAudioInput.h"
#include "support/FakeMicrophonePermission.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// The audio screen's model over a vault folder of its own, with a fake player, clock, microphone
// and permission, and the seeded lists the screen tests share.
namespace AudioTestSupport {

constexpr AudioOutput::Format testFormat { 8000, 1 };

// Bytes the fake player plays as a tone of that many seconds.
inline QByteArray tone(double seconds)
{
    // tone(2.5) gives "tone:2.5", which the player factory in makeModel parses back. The number
    // keeps six significant digits.
    return "tone:" + QByteArray::number(seconds);
}

// The id is random, so items with equal titles stay distinct. An item without `deletedAt` is not
// marked as deleted.
inline AudioItem item(const QString& title, std::optional<QString> group = {}, std::optional<double> deletedAt = {})
{
    AudioItem result;
    result.id = UuidText::random();
    result.title = title;
    result.duration = 1.0;
    result.groupID = std::move(group);
    if (deletedAt)
        result.deletedAt = Timestamp::fromReferenceSeconds(*deletedAt);
    return result;
}

// Hidden and system entries are included, so that a leftover with a dot name shows up too.
inline QStringList recordingFiles()
{
    return QDir(RecordingFolder::path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

inline QStringList sealedAudioFiles()
{
    return QDir(AppPaths::vaultDir()).entryList({ QStringLiteral("*.audioenc") }, QDir::Files);
}

class AudioScreenTest : public VaultFolderTest
{
protected:
    // The base goes first because it empties the vault folder and stores the key. The library
    // member was constructed before that, so it is reloaded here, ahead of the model that uses it.
    void SetUp() override
    {
        VaultFolderTest::SetUp();
        QDir(RecordingFolder::path()).removeRecursively();
        output->format = testFormat;
        settings = std::make_unique<Settings>(settingsDir.filePath(QStringLiteral("test.conf")));
        library.reload();
        model = makeModel();
    }

    // The model goes while the key, the folder and the members it refers to still exist.
    void TearDown() override
    {
        model.reset();
        VaultFolderTest::TearDown();
    }

    // Can be called again for a second model over the same library, settings and fake states. Its
    // players share one output state, so a start by one replaces the source of another.
    std::unique_ptr<AudioViewModel> makeModel()
    {
        auto playback = std::make_unique<AudioPlayback>(
            library, *settings,
            [this](const QByteArray& bytes) -> std::unique_ptr<AudioPlayer> {
                // Bytes without the prefix get no player, which lets a test play the case of
                // unreadable audio. After the prefix, mid(5) leaves the length: "tone:2.5" becomes
                // 2.5 seconds.
                if (!bytes.startsWith("tone:"))
                    return nullptr;
                return std::make_unique<AudioPlayer>(
                    std::make_unique<FakeToneDecoder>(
                        bytes.mid(5).toDouble(), AudioDecoder::Format { testFormat.sampleRate, testFormat.channels }),
                    std::make_unique<FakeAudioOutput>(output));
            },
            std::make_unique<FakePlaybackClock>(clock),
            [](const QByteArray&, int bars, const std::atomic_bool*) { return QList<double>(bars, 0.5); });
        return std::make_unique<AudioViewModel>(library, *settings, std::move(playback),
                                                FakeAudioInput::factory(microphones), &permission);
    }

    // Seeds the five lists: two groups, four recordings (one in a group that is gone), two items
    // of the second kind and two deleted ones.
    void seed()
    {
        groups = { { UuidText::random(), QStringLiteral("G0"), 0, Timestamp::fromReferenceSeconds(1) },
                   { UuidText::random(), QStringLiteral("G1"), 1, Timestamp::fromReferenceSeconds(2) } };
        // Beta, O1 and the deleted DR share this group, so a change to G1 touches three of the
        // stored lists.
        const QString g1 = groups[1].id;
        const QList<AudioItem> recordings
            = { item(QStringLiteral("Alpha memo")), item(QStringLiteral("Beta"), g1),
                item(QStringLiteral("Gamma MEMO")), item(QStringLiteral("Delta"), UuidText::random()) };
        const QList<AudioItem> others = { item(QStringLiteral("O1"), g1), item(QStringLiteral("O2 Memo")) };
        const QList<AudioItem> deletedRecordings = { item(QStringLiteral("DR"), g1, 100) };
        const QList<AudioItem> deletedOthers = { item(QStringLiteral("DO"), {}, 200) };
        saveEncryptedJSONList(recordings, AudioLibrary::recordingsFile);
        saveEncryptedJSONList(others, AudioLibrary::othersFile);
        saveEncryptedJSONList(deletedRecordings, AudioLibrary::deletedRecordingsFile);
        saveEncryptedJSONList(deletedOthers, AudioLibrary::deletedOthersFile);
        saveEncryptedJSONList(groups, AudioLibrary::groupsFile);
        // Each file holds its item's title, such as "sealed audio of Beta", so that a test can
        // tell the files apart. It is plain text without the tone prefix, not audio to play.
        for (const auto& list : { recordings, others, deletedRecordings, deletedOthers }) {
            for (const AudioItem& i : list)
                writeFile(*AudioLibrary::fileURL(i.id), "sealed audio of " + i.title.toUtf8());
        }
        library.reload();
    }

    // The lists as titles, to show that a failed change left them as they were.
    QString lists() const
    {
        // An item in a group reads "Beta@" and the group's id, one without reads "Alpha memo".
        // Order counts as well, but a change to a duration or date does not show.
        const auto titles = [](const QList<AudioItem>& items) {
            QStringList out;
            for (const AudioItem& i : items)
                out << i.title + (i.groupID ? QStringLiteral("@") + *i.groupID : QString());
            return out.join(u',');
        };
        return titles(library.recordings()) + u'|' + titles(library.others()) + u'|' + titles(library.deletedItems());
    }

    // The first match wins, with live lists searched before deleted ones. The reference points
    // into the library's own list, so copy the item before changing or reloading the library.
    const AudioItem& byTitle(const QString& title) const
    {
        for (const auto* list :
             { &library.recordings(), &library.others(), &library.deletedRecordings(), &library.deletedOthers() }) {
            for (const AudioItem& i : *list) {
                if (i.title == title)
                    return i;
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString();
        // The failure above does not end the test, so the caller still needs a valid object to
        // refer to.
        static const AudioItem none;
        return none;
    }

    // Asks for a recording and lets it start.
    void record(const std::optional<QString>& groupID = std::nullopt)
    {
        // The order matters: the request has to be pending before the permission is answered, and
        // the wait comes last because the start depends on that answer.
        const QFuture<void> started = model->startRecording(groupID);
        permission.answer(true);
        waitForFinished(started);
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(model->isRecording());
    }

    // An existing file of that name is overwritten. The data is flushed when `file` closes on
    // return, so the path is ready for use by the caller.
    QString writeTemp(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir settingsDir;
    QTemporaryDir files;
    std::unique_ptr<Settings> settings;
    AudioLibrary library;
    QList<AudioGroup> groups;
    std::shared_ptr<FakeAudioOutput::State> output = std::make_shared<FakeAudioOutput::State>();
    std::shared_ptr<FakePlaybackClock::State> clock = std::make_shared<FakePlaybackClock::State>();
    std::shared_ptr<FakeAudioInput::Microphones> microphones = std::make_shared<FakeAudioInput::Microphones>();
    FakeMicrophonePermission permission;
    // Declared last and so destroyed first, before the library, settings and permission it refers
    // to.
    std::unique_ptr<AudioViewModel> model;
};

} // namespace AudioTestSupport
