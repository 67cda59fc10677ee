#include "platform/settings/Settings.h"

#include "platform/settings/DefaultSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Moravelle.conf")); }
    QTemporaryDir m_dir;
};

TEST_F(SettingsTest, RegisteredDefaultsReadBackWithoutAnyWrite)
{
    Settings settings(iniPath());
    registerDefaultSettings(settings);

    EXPECT_EQ(settings.integer(SettingsKey::autoLockSeconds), 300);
    EXPECT_TRUE(settings.boolean(SettingsKey::lockOnSleep));
    EXPECT_FALSE(settings.boolean(SettingsKey::lockOnWindowClose));
    EXPECT_EQ(settings.integer(SettingsKey::clipboardClearSeconds), 60);
    EXPECT_TRUE(settings.boolean(SettingsKey::hideFromScreenSharing));
    EXPECT_EQ(settings.string(SettingsKey::quickAccessShortcut), QStringLiteral("optionShiftSpace"));
    EXPECT_TRUE(settings.boolean(SettingsKey::showsMenuBarExtra));
    EXPECT_EQ(settings.real(SettingsKey::photosThumbnailSize), 150.0);

    EXPECT_FALSE(settings.contains(SettingsKey::autoLockSeconds));
    settings.sync();
    EXPECT_FALSE(QFile::exists(iniPath())) << "defaults are never written to the file";
}

// The settings name backups, audio items and the link's identity: only their owner may read them,
// also where the folder and the file were made before with looser modes.
TEST_F(SettingsTest, TheFileAndItsFolderAreTheOwnersAloneOnceWritten)
{
    const auto modeOf = [](const QString& path) {
        struct stat info
        {
        };
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 0777;
    };
    for (const bool existedBefore : { false, true }) {
        SCOPED_TRACE(existedBefore ? "made before, readable by all" : "made now");
        const QString folder
            = m_dir.filePath(existedBefore ? QStringLiteral("old/Moravelle") : QStringLiteral("new/Moravelle"));
        const QString file = folder + QStringLiteral("/Moravelle.conf");
        if (existedBefore) {
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("[General]\nbackup.lastBackupItemCount=7\n");
            old.close();
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
        {
            Settings settings(file);
            settings.setValue(QStringLiteral("link.deviceID"), QStringLiteral("6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B"));
            settings.sync();
            EXPECT_EQ(settings.integer(QStringLiteral("backup.lastBackupItemCount")), existedBefore ? 7 : 0);
        }
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(Settings(file).string(QStringLiteral("link.deviceID")),
                  QStringLiteral("6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B"));
    }
}

TEST_F(SettingsTest, StoredValuesWinAndSurviveReopening)
{
    {
        Settings settings(iniPath());
        registerDefaultSettings(settings);
        settings.setValue(SettingsKey::autoLockSeconds, -1);
        settings.setValue(SettingsKey::lockOnSleep, false);
        settings.setValue(SettingsKey::photosThumbnailSize, 212.5);
    }
    Settings reopened(iniPath());
    registerDefaultSettings(reopened);
    EXPECT_EQ(reopened.integer(SettingsKey::autoLockSeconds), -1);
    EXPECT_FALSE(reopened.boolean(SettingsKey::lockOnSleep));
    EXPECT_EQ(reopened.real(SettingsKey::photosThumbnailSize), 212.5);

    reopened.remove(SettingsKey::lockOnSleep);
    EXPECT_TRUE(reopened.boolean(SettingsKey::lockOnSleep)) << "a removed value falls back to its default";
}

TEST_F(SettingsTest, UnknownOrUnreadableValuesReadAsEmpty)
{
    Settings settings(iniPath());
    EXPECT_EQ(settings.integer(QStringLiteral("never.written")), 0);
    EXPECT_FALSE(settings.boolean(QStringLiteral("never.written")));
    EXPECT_EQ(settings.real(QStringLiteral("never.written")), 0.0);
    EXPECT_EQ(settings.string(QStringLiteral("never.written")), std::nullopt);

    settings.setValue(QStringLiteral("garbled"), QStringLiteral("soon"));
    EXPECT_EQ(settings.integer(QStringLiteral("garbled")), 0);
    EXPECT_FALSE(settings.boolean(QStringLiteral("garbled")));

    // A switch that reads as neither keeps its default, as a number does.
    registerDefaultSettings(settings);
    settings.setValue(SettingsKey::lockOnSleep, QStringLiteral("soon"));
    EXPECT_TRUE(settings.boolean(SettingsKey::lockOnSleep));
    for (const char* off : { "false", "No", "0" }) {
        settings.setValue(SettingsKey::lockOnSleep, QString::fromLatin1(off));
        EXPECT_FALSE(settings.boolean(SettingsKey::lockOnSleep)) << off;
    }
}

// A number edited by hand into the file that no setting can hold reads as the registered
// default: 1e30 seconds once became a negative number and turned the auto-lock off.
TEST_F(SettingsTest, NumbersOutOfRangeReadAsTheirDefault)
{
    const struct
    {
        const char* stored;
        qint64 autoLock;
        qint64 clipboard;
    } cases[] = {
        { "1e30", 300, 60 },
        { "-1e30", 300, 60 },
        { "9223372036854775808", 300, 60 },
        { "-9223372036854775809", 300, 60 },
        { "9.3e18", 300, 60 },
        { "nan", 300, 60 },
        { "inf", 300, 60 },
        { "-inf", 300, 60 },
        { "1e400", 300, 60 },
        { "soon", 300, 60 },
        { "\"\"", 300, 60 },
        { "true", 300, 60 },
        { "-1", -1, -1 },
        { "0", 0, 0 },
        { "90.9", 90, 90 },
        { "-9223372036854775808", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min() },
        { "9223372036854775807", std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() },
    };
    for (const auto& c : cases) {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[General]\nsettings.security.autoLockSeconds=") + c.stored
                   + "\nsettings.privacy.clipboardClearSeconds=" + c.stored + "\n");
        file.close();
        Settings settings(iniPath());
        registerDefaultSettings(settings);
        EXPECT_EQ(settings.integer(SettingsKey::autoLockSeconds), c.autoLock) << c.stored;
        EXPECT_EQ(settings.integer(SettingsKey::clipboardClearSeconds), c.clipboard) << c.stored;
    }

    // The same for values written in this session, and for real numbers.
    Settings settings(iniPath());
    registerDefaultSettings(settings);
    settings.setValue(SettingsKey::autoLockSeconds, 1e30);
    EXPECT_EQ(settings.integer(SettingsKey::autoLockSeconds), 300);
    settings.setValue(SettingsKey::autoLockSeconds, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(settings.integer(SettingsKey::autoLockSeconds), 300);
    for (const QVariant& bad : { QVariant(std::numeric_limits<double>::infinity()), QVariant(QStringLiteral("nan")),
                                 QVariant(QStringLiteral("wide")) }) {
        settings.setValue(SettingsKey::photosThumbnailSize, bad);
        EXPECT_EQ(settings.real(SettingsKey::photosThumbnailSize), 150.0) << bad.toString().toStdString();
    }
}

// Files written before, by Qt's own INI format, read the same, quoting and all.
TEST_F(SettingsTest, FilesInQtsIniLayoutReadTheSame)
{
    {
        QSettings qt(iniPath(), QSettings::IniFormat);
        qt.setValue(SettingsKey::autoLockSeconds, -1);
        qt.setValue(SettingsKey::lockOnSleep, false);
        qt.setValue(SettingsKey::photosThumbnailSize, 212.5);
        qt.setValue(SettingsKey::quickAccessShortcut, QStringLiteral("controlShiftSpace"));
        qt.setValue(QStringLiteral("main.selectedSection"), QStringLiteral(" notes, \"and\" \\ more "));
        qt.setValue(QStringLiteral("window/size"), QStringLiteral("large"));
    }
    Settings settings(iniPath());
    registerDefaultSettings(settings);
    EXPECT_EQ(settings.integer(SettingsKey::autoLockSeconds), -1);
    EXPECT_FALSE(settings.boolean(SettingsKey::lockOnSleep));
    EXPECT_EQ(settings.real(SettingsKey::photosThumbnailSize), 212.5);
    EXPECT_EQ(settings.string(SettingsKey::quickAccessShortcut), QStringLiteral("controlShiftSpace"));
    EXPECT_EQ(settings.string(QStringLiteral("main.selectedSection")), QStringLiteral(" notes, \"and\" \\ more "));
    EXPECT_EQ(settings.string(QStringLiteral("window/size")), QStringLiteral("large"));

    // And what we write reads back as written.
    settings.setValue(QStringLiteral("main.selectedSection"), QStringLiteral("\"quoted\"\nline ; two "));
    // Written as is, this would read back as a section heading that takes the keys after it.
    settings.setValue(QStringLiteral("[odd"), QStringLiteral("]"));
    settings.sync();
    Settings reopened(iniPath());
    EXPECT_EQ(reopened.string(QStringLiteral("main.selectedSection")), QStringLiteral("\"quoted\"\nline ; two "));
    EXPECT_EQ(reopened.integer(SettingsKey::autoLockSeconds), -1);
    EXPECT_EQ(reopened.string(QStringLiteral("window/size")), QStringLiteral("large"));
    EXPECT_EQ(reopened.string(QStringLiteral("[odd")), QStringLiteral("]"));
}

// A value in Qt's serialised form could claim a list of two thousand million entries, which Qt's
// reader set aside memory for before reading: every value is text, and this one reads as no number.
TEST_F(SettingsTest, SerialisedValuesAreOnlyText)
{
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nsettings.security.autoLockSeconds=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
               "settings.security.lockOnSleep=@Variant(\\0\\0\\0\\x1\\0)\n");
    file.close();
    Settings settings(iniPath());
    registerDefaultSettings(settings);
    EXPECT_EQ(settings.integer(SettingsKey::autoLockSeconds), 300);
    EXPECT_TRUE(settings.boolean(SettingsKey::lockOnSleep));
}

TEST_F(SettingsTest, WholeNumbersAreOnlyThoseWrittenAsOne)
{
    Settings settings(iniPath());
    registerDefaultSettings(settings);
    EXPECT_EQ(settings.wholeNumber(SettingsKey::backupReminderDays), 30) << "the registered default";
    EXPECT_EQ(settings.wholeNumber(QStringLiteral("never.written")), std::nullopt);
    const struct
    {
        QVariant stored;
        std::optional<qint64> read;
    } cases[] = {
        { 90, 90 },
        { QStringLiteral("-1"), -1 },
        { QStringLiteral("7.5"), std::nullopt },
        { 7.5, std::nullopt },
        { QStringLiteral("soon"), std::nullopt },
    };
    for (const auto& c : cases) {
        settings.setValue(SettingsKey::backupReminderDays, c.stored);
        EXPECT_EQ(settings.wholeNumber(SettingsKey::backupReminderDays), c.read) << c.stored.toString().toStdString();
    }
}

} // namespace
