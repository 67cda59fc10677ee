#include "common/AtomicFile.h"

#include "common/Error.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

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
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("list.json") });
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoLeftovers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vault.bin"));
    AtomicFile::write(path, "the old content");

    {
        FileSizeLimit limit(1024);
        EXPECT_THROW(AtomicFile::write(path, QByteArray(64 * 1024, 'n')), SystemError);
    }
    EXPECT_EQ(readAll(path), QByteArray("the old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("vault.bin") });

    // A target that cannot be replaced: the new bytes are thrown away, the folder keeps its entry.
    const QString folder = dir.filePath(QStringLiteral("occupied"));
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

} // namespace
