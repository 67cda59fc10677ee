/*
 * Checks that sweeping the recordings folder deletes leftovers, spares a file that is still being
 * recorded, and never reaches through a link to what lies outside. Both tests work on the folder
 * that RecordingFolder::path() names, so each empties it first and clears up what it put
 * elsewhere. A file from create() is spared until release() is called with its path, the order the
 * first test walks through.
 */
#include "services/audio/recorder/RecordingFolder.h"

#include "common/Error.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace RecordingFolderTests {

QStringList entries()
{
    return QDir(RecordingFolder::path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void leaveBehind(const QString& name)
{
    QFile file(RecordingFolder::path() + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plaintext audio");
}

// What a crashed run left goes at launch and at every lock; the file of a recording still running
// stays, and a link is removed, never followed.
TEST(RecordingFolderTest, SweepsWhatACrashLeftButNotARunningRecording)
{
    QDir(RecordingFolder::path()).removeRecursively();
    const QString outside = RecordingFolder::path() + QStringLiteral("/../outside.m4a");
    {
        QFile target(outside);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    }
    leaveBehind(QStringLiteral("8F3C2A52-8D4B-4E4B-9C1E-0B7A3D9E6F10.m4a"));
    ASSERT_TRUE(QDir(RecordingFolder::path()).mkdir(QStringLiteral("stray")));
    ASSERT_TRUE(QFile::link(outside, RecordingFolder::path() + QStringLiteral("/link.m4a")));
    // create() hands over an open descriptor together with the path; the test has to release the
    // one and close the other itself.
    const RecordingFolder::File running = RecordingFolder::create();
    const QString runningName = QFileInfo(running.path).fileName();

    RecordingFolder::sweepNowAndOnLock();
    EXPECT_EQ(entries(), QStringList { runningName });
    EXPECT_TRUE(QFile::exists(outside));

    leaveBehind(QStringLiteral("left-at-lock.m4a"));
    // The check follows the signal with no event loop in between, so the sweep has to run inside
    // this emit.
    emit VaultEvents::shared().vaultDidLock();
    EXPECT_EQ(entries(), QStringList { runningName });

    RecordingFolder::release(running.path);
    ::close(running.fd);
    RecordingFolder::sweep();
    EXPECT_TRUE(entries().isEmpty());
    QFile::remove(outside);
}

// A link put in the folder's place is never written through nor swept through.
TEST(RecordingFolderTest, ALinkInPlaceOfTheFolderIsRefused)
{
    QDir(RecordingFolder::path()).removeRecursively();
    const QString elsewhere = QDir::homePath() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    {
        QFile kept(elsewhere + QStringLiteral("/kept.m4a"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    }
    const QString folder = QFileInfo(RecordingFolder::path()).absoluteFilePath();
    // QFile::link fails where the name is taken, so the folder must be gone by then.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(elsewhere, folder));

    EXPECT_THROW(RecordingFolder::create(), SystemError);
    RecordingFolder::sweep();
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList { QStringLiteral("kept.m4a") });

    QFile::remove(folder);
    QDir(elsewhere).removeRecursively();
}

} // namespace RecordingFolderTests
