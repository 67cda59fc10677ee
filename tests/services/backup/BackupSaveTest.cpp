#include "common/Error.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/Settings.h"
#include "services/backup/BackupHealth.h"
#include "services/backup/BackupService.h"
#include "support/ChildRole.h"
#include "support/Completion.h"
#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup_save_test {

using namespace Qt::StringLiterals;

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t modeOf(const QString& path)
{
    struct stat status
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_mode & 0777;
}

// The exported archive waits in one folder, the user's chosen place is another.
class BackupSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Longer than one copy chunk, not a multiple of it.
        archive = QByteArray(3 * (1 << 20) + 123, 'a');
        archive[17] = 'z';
        writeFile(temporary(), archive);
        ::chmod(QFile::encodeName(temporary()).constData(), 0600);
    }

    QString temporary() const { return tmp.filePath(u"Moravelle-Backup-x.moravelle"_s); }
    QString destination() const { return chosen.filePath(u"Moravelle-Backup-2030-03-01.moravelle"_s); }

    QTemporaryDir tmp;
    QTemporaryDir chosen;
    QByteArray archive;
};

TEST_F(BackupSaveTest, TheCopyArrivesWholeUnderTheChosenNameAndReplacesWhatTheUserAgreedTo)
{
    writeFile(destination(), "an older backup");
    // What an interrupted save left, a link among it: removed, never followed.
    const QString elsewhere = tmp.filePath(u"elsewhere"_s);
    writeFile(elsewhere, "keep");
    ASSERT_TRUE(QFile::link(elsewhere, destination() + u".part"_s));

    BackupService::copyArchive(temporary(), destination());
    EXPECT_TRUE(readFile(destination()) == archive);
    EXPECT_EQ(modeOf(destination()), 0600u);
    EXPECT_EQ(entries(chosen.path()), QStringList { u"Moravelle-Backup-2030-03-01.moravelle"_s });
    EXPECT_EQ(readFile(elsewhere), "keep");
    // The copy leaves the archive to the move.
    EXPECT_TRUE(readFile(temporary()) == archive);

    writeFile(destination(), "older still");
    BackupService::moveArchive(temporary(), destination());
    EXPECT_TRUE(readFile(destination()) == archive);
    EXPECT_FALSE(QFile::exists(temporary()));
}

// A disk that fills, or a folder that cannot be written: the user's old file, and the archive for
// another try, are as they were, and no part is left behind.
TEST_F(BackupSaveTest, AFailedSaveLeavesTheDestinationAndTheArchiveAsTheyWere)
{
    writeFile(destination(), "an older backup");
    {
        const FileSizeLimit limit(1 << 20);
        EXPECT_THROW(BackupService::copyArchive(temporary(), destination()), SystemError);
    }
    EXPECT_EQ(readFile(destination()), "an older backup");
    EXPECT_EQ(entries(chosen.path()), QStringList { u"Moravelle-Backup-2030-03-01.moravelle"_s });
    EXPECT_TRUE(readFile(temporary()) == archive);

    const QString missing = chosen.filePath(u"gone/backup.moravelle"_s);
    EXPECT_THROW(BackupService::copyArchive(temporary(), missing), SystemError);
    EXPECT_THROW(BackupService::moveArchive(temporary(), missing), SystemError);
    EXPECT_TRUE(readFile(temporary()) == archive);
}

// Where the private folder and the chosen one lie on different file systems, as the home folder and
// a memory file system do, the move is the copy.
TEST_F(BackupSaveTest, AMoveAcrossFileSystemsCopiesAndThenRemovesTheArchive)
{
    QTemporaryDir memory(u"/dev/shm/moravelle-save-XXXXXX"_s);
    ASSERT_TRUE(memory.isValid());
    const QString target = memory.filePath(u"backup.moravelle"_s);
    BackupService::moveArchive(temporary(), target);
    EXPECT_TRUE(readFile(target) == archive);
    EXPECT_EQ(entries(memory.path()), QStringList { u"backup.moravelle"_s });
    EXPECT_FALSE(QFile::exists(temporary()));
}

// The backup counts as made once the archive is in its place, and not when that failed.
TEST_F(BackupSaveTest, TheBackupIsRecordedOnlyOnceTheArchiveIsInPlace)
{
    QTemporaryDir settingsDir;
    Settings settings { settingsDir.filePath(u"settings.conf"_s) };
    BackupHealth health(settings, [](std::optional<Timestamp>) {});
    const BackupService::ExportResult exported { temporary(), 42, 3, u"offered"_s };

    auto save = [&](const QString& to) {
        std::optional<bool> succeeded;
        waitForFinished(BackupService::saveExport(exported, to, health,
                                                  [&](WorkerOutcome<void> outcome) { succeeded = !outcome.failed(); }));
        return succeeded.value();
    };
    EXPECT_FALSE(save(chosen.filePath(u"gone/backup.moravelle"_s)));
    EXPECT_FALSE(health.lastBackupDate());
    EXPECT_TRUE(save(destination()));
    EXPECT_TRUE(health.lastBackupDate());
    EXPECT_EQ(health.lastItemCount(), 42);
    EXPECT_TRUE(readFile(destination()) == archive);
}

// Copies the archive arriving at the first argument to the second, as a save to another file
// system does; the test kills it half-way.
MORAVELLE_CHILD_ROLE(saveArchive)
{
    try {
        BackupService::copyArchive(arguments.value(0), arguments.value(1));
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}

// A save to another file system that the program does not live through: the next start removes its
// part, and only that file; a file the user put under that name since is theirs.
TEST_F(BackupSaveTest, ThePartOfASaveThatDiedIsRemovedByTheNextStart)
{
    const QString source = tmp.filePath(u"arriving"_s);
    const QString part = destination() + u".part"_s;
    for (const bool userReplacedIt : { false, true }) {
        SCOPED_TRACE(userReplacedIt ? "a file of the user's in its place" : "the part itself");
        ASSERT_EQ(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        QProcess saver;
        ChildRole::start(saver, u"saveArchive"_s, { source, destination() });
        ASSERT_TRUE(saver.waitForStarted());
        // Half the archive goes through, then the program dies while it waits for the rest.
        {
            QFile feed(source);
            ASSERT_TRUE(feed.open(QIODevice::WriteOnly));
            feed.write(archive.left(archive.size() / 2));
            feed.flush();
            while (!QFile::exists(part) || QFileInfo(part).size() < archive.size() / 2)
                ::usleep(1000);
            ::kill(static_cast<pid_t>(saver.processId()), SIGKILL);
            saver.waitForFinished(-1);
        }
        ::unlink(QFile::encodeName(source).constData());
        ASSERT_TRUE(QFileInfo::exists(part));
        if (userReplacedIt) {
            QFile::remove(part);
            writeFile(part, "the user's");
        }

        BackupService::removeStaleTemporaryFiles(AppPaths::tmpDir());
        EXPECT_EQ(QFileInfo::exists(part), userReplacedIt);
        EXPECT_TRUE(entries(AppPaths::tmpDir()).isEmpty()) << entries(AppPaths::tmpDir()).join(u' ').toStdString();
        QFile::remove(part);
    }
}

} // namespace backup_save_test
