/*
 * Checks that ExportFile writes its bytes unchanged and reads them back, and that an empty file or
 * a folder yields empty data.
 */
#include "vault/files/ExportFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ExportFileTest, WritesExactlyItsBytesAndReadsRegularFilesOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.pdf"));
    // The length is explicit because of the NUL: without it the array would end after the 8 bytes
    // of "%PDF-1.7" instead of holding all 17.
    const QByteArray bytes("%PDF-1.7\0\xFF binary", 17);
    ExportFile { bytes }.write(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_EQ(ExportFile::read(path).data, bytes);

    const QString empty = dir.filePath(QStringLiteral("empty"));
    ExportFile {}.write(empty);
    EXPECT_TRUE(ExportFile::read(empty).data.isEmpty());
    EXPECT_TRUE(ExportFile::read(dir.path()).data.isEmpty()) << "a folder has no regular-file contents";

    EXPECT_EQ(ExportFile::writableContentTypes().first(), QStringLiteral("application/pdf"));
    EXPECT_EQ(ExportFile::readableContentTypes(), QStringList { QStringLiteral("application/octet-stream") });
}

} // namespace
