#include "platform/settings/Settings.h"

#include "platform/settings/DefaultSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
