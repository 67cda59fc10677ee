/*
 * Runs the autostart service against real files in a temporary folder and compares the desktop
 * entry on disk with the status the service reports. Pointing XDG_CONFIG_HOME at that folder in
 * SetUp keeps the tests away from the session's own entries. They cover registering and
 * unregistering, entries written by hand, the quoting of the program path and the errors thrown
 * when the file system refuses.
 */
#include "platform/loginitem/XdgAutostartService.h"

#include "support/ErrorMatchers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

class XdgAutostartServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", savedConfigHome); }

    QString entryPath() const { return config.filePath(u"autostart/net.example.Test.desktop"_s); }
    QByteArray entry() const
    {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Opening for writing truncates, so a later case fully replaces an earlier one, and the file
    // is flushed when the helper returns, before the status is read. A failed assert leaves this
    // helper, not the calling test.
    void writeEntry(const QByteArray& contents)
    {
        QDir().mkpath(config.filePath(u"autostart"_s));
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QTemporaryDir config;
    QByteArray savedConfigHome;
    // Built before SetUp redirects the configuration folder, so the service has to work out its
    // path when called, not at construction.
    XdgAutostartService service { u"net.example.Test"_s, u"Moravelle"_s, u"/opt/Moravelle/bin/moravelle"_s };
};

TEST_F(XdgAutostartServiceTest, TheEntryAppearsAndDisappears)
{
    EXPECT_EQ(service.entryPath(), entryPath());
    EXPECT_EQ(service.status(), LoginItemService::notRegistered);

    service.registerItem();
    EXPECT_EQ(service.status(), LoginItemService::enabled);
    EXPECT_EQ(entry(), "[Desktop Entry]\nType=Application\nName=Moravelle\nExec=\"/opt/Moravelle/bin/moravelle\"\n");
    service.registerItem();
    EXPECT_EQ(service.status(), LoginItemService::enabled);

    service.unregisterItem();
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
    EXPECT_EQ(service.status(), LoginItemService::notRegistered);
    // With no entry left, unregistering must do nothing; an exception here would fail the test.
    service.unregisterItem();
}

TEST_F(XdgAutostartServiceTest, AHiddenEntryCountsAsOffUntilRegisteredAgain)
{
    // Hidden=true turns the entry off when it stands in the main group, with or without spaces
    // around the equals sign. In another group it is ignored, and even an empty file counts as
    // enabled.
    const struct
    {
        QByteArray contents;
        LoginItemService::Status status;
    } cases[] = {
        { "[Desktop Entry]\nType=Application\nExec=moravelle\nHidden=true\n", LoginItemService::notRegistered },
        { "[Desktop Entry]\nHidden = true\n", LoginItemService::notRegistered },
        { "[Desktop Entry]\nHidden=false\n", LoginItemService::enabled },
        { "[Desktop Entry]\nExec=moravelle\n[Desktop Action x]\nHidden=true\n", LoginItemService::enabled },
        { "", LoginItemService::enabled },
    };
    for (const auto& c : cases) {
        writeEntry(c.contents);
        EXPECT_EQ(service.status(), c.status) << c.contents.constData();
    }

    writeEntry("[Desktop Entry]\nHidden=true\n");
    service.registerItem();
    EXPECT_EQ(service.status(), LoginItemService::enabled);
}

TEST_F(XdgAutostartServiceTest, TheProgramPathIsQuotedForTheExecLine)
{
    // Paths without spaces are quoted too. Exec reads a percent sign as the start of a field code,
    // so 100% must become 100%%.
    const struct
    {
        QString path;
        QString exec;
    } cases[] = {
        { u"/usr/bin/moravelle"_s, u"\"/usr/bin/moravelle\""_s },
        { u"/home/a b/moravelle"_s, u"\"/home/a b/moravelle\""_s },
        { u"/x/100%/m"_s, u"\"/x/100%%/m\""_s },
        // Inside quotes: \" \` \$ \\, then each backslash doubled for the string value.
        { uR"(/x/"q"/$HOME/`id`/a\b)"_s, uR"("/x/\\"q\\"/\\$HOME/\\`id\\`/a\\\\b")"_s },
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgAutostartService::execArgument(c.path), c.exec) << qPrintable(c.path);
}

TEST_F(XdgAutostartServiceTest, FailuresAreReportedAndNothingHalfWritten)
{
    // A line break in the program path would add lines of its own to the entry.
    XdgAutostartService broken { u"net.example.Test"_s, u"Moravelle"_s, u"/tmp/x\nHidden=true"_s };
    EXPECT_TRUE(throwsCase<LoginItemError>([&] { broken.registerItem(); }, LoginItemError::registerFailed));
    EXPECT_FALSE(QFileInfo::exists(entryPath()));

    // The autostart folder cannot be made where a file stands.
    QFile blocker(config.filePath(u"autostart"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(throwsCase<LoginItemError>([&] { service.registerItem(); }, LoginItemError::registerFailed));
    // The file has to go before a folder of the same name can be made below.
    ASSERT_TRUE(blocker.remove());

    // An entry that cannot be removed (a folder in its place, which also does not count as an entry).
    ASSERT_TRUE(QDir().mkpath(entryPath() + u"/inside"_s));
    // The inner folder keeps the entry's place from being empty, so removing it as an empty folder
    // would fail as well.
    EXPECT_TRUE(throwsCase<LoginItemError>([&] { service.unregisterItem(); }, LoginItemError::unregisterFailed));
    EXPECT_EQ(service.status(), LoginItemService::notRegistered);
}

} // namespace
