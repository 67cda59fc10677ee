#include "platform/paths/AppPaths.h"

#include "common/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path)
{
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// Points XDG_DATA_HOME at a fresh folder for one test.
class AppPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", m_old); }

    QTemporaryDir m_home;
    QByteArray m_old;
};

TEST_F(AppPathsTest, FoldersLiveUnderTheDataHomeAndArePrivate)
{
    const QString data = m_home.path() + QLatin1String("/Moravelle");
    EXPECT_EQ(AppPaths::vaultDir(), data + QLatin1String("/Vault"));
    EXPECT_EQ(AppPaths::groupDir(), data + QLatin1String("/Group"));
    EXPECT_EQ(AppPaths::tmpDir(), data + QLatin1String("/tmp"));
    for (const QString& folder : { data, AppPaths::vaultDir(), AppPaths::groupDir(), AppPaths::tmpDir() })
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
}

TEST_F(AppPathsTest, MissingDataHomeIsCreated)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QLatin1String("/new/.local/share")));
    EXPECT_EQ(AppPaths::vaultDir(), m_home.path() + QLatin1String("/new/.local/share/Moravelle/Vault"));
    EXPECT_EQ(modeOf(m_home.path() + QLatin1String("/new/.local")), 0700u);
}

TEST_F(AppPathsTest, ExistingFolderIsMadePrivate)
{
    const QString data = m_home.path() + QLatin1String("/Moravelle");
    ASSERT_TRUE(QDir().mkpath(data + QLatin1String("/Vault")));
    ::chmod(QFile::encodeName(data + QLatin1String("/Vault")).constData(), 0755);
    EXPECT_EQ(modeOf(AppPaths::vaultDir()), 0700u);
}

TEST_F(AppPathsTest, FileInPlaceOfTheFolderIsAnError)
{
    ASSERT_TRUE(QDir().mkpath(m_home.path() + QLatin1String("/Moravelle")));
    QFile blocker(m_home.path() + QLatin1String("/Moravelle/Group"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(AppPaths::groupDir(), SystemError);
}

} // namespace
