/*
 * Checks that a file is replaced as a whole or not at all, and that leftovers of interrupted
 * writes can be swept up. The tests work on real temporary folders and list them with hidden files
 * included, since an unfinished write goes by a name that starts with a dot. Failures are provoked
 * by a file size limit, a target that is a folder and a parent that does not exist.
 */
#include "common/AtomicFile.h"

#include "common/Error.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Returns an empty array for a file that cannot be opened as well, so an empty result alone does
// not prove that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AtomicFile, WritesAndReplacesPrivately)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.json"));

    AtomicFile::write(path, "first");
    EXPECT_EQ(readAll(path), QByteArray("first"));
    AtomicFile::write(path, "second, longer");
    EXPECT_EQ(readAll(path), QByteArray("second, longer"));
    AtomicFile::write(path, "");
    EXPECT_EQ(readAll(path), QByteArray());

    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits; what remains is read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("list.json") });
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoLeftovers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vault.bin"));
    AtomicFile::write(path, "the old content");

    {
        // The write is 64 times the limit, so it fails partway. The inner block ends the limit
        // before the checks and the later writes.
        FileSizeLimit limit(1024);
        EXPECT_THROW(AtomicFile::write(path, QByteArray(64 * 1024, 'n')), SystemError);
    }
    EXPECT_EQ(readAll(path), QByteArray("the old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("vault.bin") });

    // A target that cannot be replaced: the new bytes are thrown away, the folder keeps its entry.
    const QString folder = dir.filePath(QStringLiteral("occupied"));
    // The folder is given an entry because a rename cannot replace a folder that is not empty, nor
    // put a file in a folder's place.
    ASSERT_TRUE(QDir().mkpath(folder + QLatin1String("/inside")));
    EXPECT_THROW(AtomicFile::write(folder, "x"), SystemError);
    EXPECT_TRUE(QFileInfo(folder + QLatin1String("/inside")).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("vault.bin") });
}

TEST(AtomicFile, MissingFolderIsAnError)
{
    QTemporaryDir dir;
    try {
        AtomicFile::write(dir.filePath(QStringLiteral("absent/file")), "x");
        FAIL() << "no error";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.errorNumber(), ENOENT);
        EXPECT_TRUE(e.localizedDescription().contains(QStringLiteral("absent")));
    }
}

// What a write cut short by the program's death leaves is removed; anything else in the folder,
// hidden or not, and whatever a link points at, stays.
TEST(AtomicFile, UnfinishedWritesAreRemovedAndNothingElse)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString kept = outside.filePath(QStringLiteral("target"));
    AtomicFile::write(kept, "outside");
    for (const char* name : { ".recordings.json.aZ09xQ", ".0A1B.imgenc.Qw12Er", ".x.abcdef" })
        AtomicFile::write(dir.filePath(QString::fromLatin1(name)), "sealed copy");
    // Near misses of the swept form, which is a dot, a name, a dot and six letters or digits: no
    // suffix, five characters, seven, an empty name, no leading dot, a hyphen in the suffix, and a
    // finished file.
    const QStringList stays { QStringLiteral(".hidden"),        QStringLiteral(".a.abcde"),
                              QStringLiteral(".a.abcdefg"),     QStringLiteral("..abcdef"),
                              QStringLiteral("a.json.abcdef"),  QStringLiteral(".a.abc-ef"),
                              QStringLiteral("recordings.json") };
    for (const QString& name : stays)
        AtomicFile::write(dir.filePath(name), "kept");
    // The link and the folder below have matching names, so only their type can save them.
    ASSERT_TRUE(QFile::link(kept, dir.filePath(QStringLiteral(".link.abcdef"))));
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral(".folder.abcdef"))));

    AtomicFile::removeUnfinishedWrites(dir.path());

    QStringList expected = stays;
    expected << QStringLiteral(".folder.abcdef") << QStringLiteral(".link.abcdef");
    expected.sort();
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        expected);
    // The link surviving is not enough: its target must not have been emptied or removed through
    // it.
    EXPECT_EQ(readAll(kept), QByteArray("outside"));

    // A folder reached through a link is not swept.
    const QString linked = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(outside.path(), linked));
    AtomicFile::write(outside.filePath(QStringLiteral(".t.abcdef")), "x");
    AtomicFile::removeUnfinishedWrites(linked);
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral(".t.abcdef"))));
    // A missing folder is no error; an exception here would fail the test.
    AtomicFile::removeUnfinishedWrites(dir.filePath(QStringLiteral("missing")));
}

} // namespace
