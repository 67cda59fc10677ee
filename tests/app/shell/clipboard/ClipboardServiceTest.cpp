/*
 * Copies text through a real ClipboardService onto a fake pasteboard and checks when that text is
 * taken off again. The tests store a clear delay first, since the service reads it at the moment
 * of copying, then compare the service's clear date and recent copies with the fake's contents and
 * its count of clears. Timed clears and recorded system copies arrive through the event loop, so
 * the tests wait with QTest instead of blocking the thread.
 */
#include "app/shell/clipboard/ClipboardService.h"

#include "common/Clock.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "support/FakePasteboard.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ClipboardServiceTest : public ::testing::Test
{
protected:
    ClipboardServiceTest()
        : settings(dir.filePath(QStringLiteral("Moravelle.conf")))
        , service(pasteboard, settings)
    {
        registerDefaultSettings(settings);
    }

    bool waitForClear(int milliseconds = 5000)
    {
        // Returns false on a timeout, and true at once if no clear is pending, so call it after a
        // copy that set a date.
        return QTest::qWaitFor([this] { return !service.clearDate(); }, milliseconds);
    }

    // The order matters: the settings file lives in the directory, and the service is built from
    // the settings and the pasteboard. Destruction runs backwards, so the directory goes last.
    QTemporaryDir dir;
    Settings settings;
    FakePasteboard pasteboard;
    ClipboardService service;
};

TEST_F(ClipboardServiceTest, CopyIsConcealedAndClearedAfterTheDelay)
{
    settings.setValue(SettingsKey::clipboardClearSeconds, 1);
    // The clock stands still only around the copy, which makes the date exactly 1000 + 1 = 1001;
    // the wait below runs in real time.
    Clock::setFixedNow(Timestamp::fromReferenceSeconds(1000));
    service.copy(QStringLiteral("hunter2"), QStringLiteral("Mail · Password"));
    Clock::setFixedNow(std::nullopt);

    EXPECT_EQ(pasteboard.contents, QStringLiteral("hunter2"));
    EXPECT_TRUE(pasteboard.concealed);
    EXPECT_EQ(service.clearDate(), Timestamp::fromReferenceSeconds(1001));

    ASSERT_TRUE(waitForClear());
    EXPECT_EQ(pasteboard.contents, std::nullopt);
    EXPECT_EQ(pasteboard.clears, 1);
}

TEST_F(ClipboardServiceTest, ADelayNoNumberCanHoldClearsAfterTheDefault)
{
    // Each of these falls back to 60 s, giving 1000 + 60 = 1060. Even -1e30 does, although a small
    // negative such as -5 turns the timed clear off.
    for (const char* stored : { "1e30", "-1e30", "nan" }) {
        settings.setValue(SettingsKey::clipboardClearSeconds, QString::fromLatin1(stored));
        Clock::setFixedNow(Timestamp::fromReferenceSeconds(1000));
        service.copy(QStringLiteral("hunter2"), QStringLiteral("Mail · Password"));
        Clock::setFixedNow(std::nullopt);
        EXPECT_EQ(service.clearDate(), Timestamp::fromReferenceSeconds(1060)) << stored;
        service.clear();
    }
}

TEST_F(ClipboardServiceTest, AnotherApplicationsCopyIsNeverCleared)
{
    settings.setValue(SettingsKey::clipboardClearSeconds, 1);
    service.copy(QStringLiteral("hunter2"), QStringLiteral("Mail · Password"));
    pasteboard.otherApplicationCopies(QStringLiteral("shopping list"));

    // The date still runs out, but the pasteboard no longer holds the service's text, so nothing
    // is written.
    ASSERT_TRUE(waitForClear());
    EXPECT_EQ(pasteboard.contents, QStringLiteral("shopping list"));
    EXPECT_EQ(pasteboard.clears, 0);
}

TEST_F(ClipboardServiceTest, NewCopyRestartsTheDelay)
{
    settings.setValue(SettingsKey::clipboardClearSeconds, 1);
    service.copy(QStringLiteral("first"), QStringLiteral("A · Password"));
    const auto firstDate = service.clearDate();
    // Long enough to tell the two dates apart, short enough that the first clear is still pending
    // when the second copy replaces it.
    QTest::qWait(300);
    service.copy(QStringLiteral("second"), QStringLiteral("B · Password"));

    ASSERT_TRUE(firstDate && service.clearDate());
    EXPECT_GT(*service.clearDate(), *firstDate);
    ASSERT_TRUE(waitForClear());
    EXPECT_EQ(pasteboard.contents, std::nullopt);
    EXPECT_EQ(pasteboard.clears, 1) << "one clear, for the second copy";
}

TEST_F(ClipboardServiceTest, WithoutADelayOnlyALockClears)
{
    for (const int seconds : { 0, -5 }) {
        settings.setValue(SettingsKey::clipboardClearSeconds, seconds);
        service.copy(QStringLiteral("hunter2"), QStringLiteral("Mail · Password"));
        EXPECT_EQ(service.clearDate(), std::nullopt) << seconds;
        // Gives a timer wrongly started with a zero or negative delay the chance to fire.
        QTest::qWait(50);
        EXPECT_EQ(pasteboard.contents, QStringLiteral("hunter2")) << seconds;

        service.clear();
        EXPECT_EQ(pasteboard.contents, std::nullopt) << seconds;
    }
}

TEST_F(ClipboardServiceTest, PendingClearKeepsTheDelayItStartedWith)
{
    settings.setValue(SettingsKey::clipboardClearSeconds, 1);
    service.copy(QStringLiteral("hunter2"), QStringLiteral("Mail · Password"));
    // Zero would mean no timed clear, but it applies to later copies only.
    settings.setValue(SettingsKey::clipboardClearSeconds, 0);

    ASSERT_TRUE(waitForClear());
    EXPECT_EQ(pasteboard.contents, std::nullopt);
}

TEST_F(ClipboardServiceTest, ClearWithNothingOfOursLeavesTheClipboardAlone)
{
    service.clear();
    EXPECT_EQ(pasteboard.clears, 0);

    settings.setValue(SettingsKey::clipboardClearSeconds, 1);
    service.copy(QStringLiteral("hunter2"), QStringLiteral("Mail · Password"));
    ASSERT_TRUE(waitForClear());
    pasteboard.otherApplicationCopies(QStringLiteral("later"));
    // The timed clear ended the service's claim on the clipboard, so this call must leave the
    // newer text and the count of 1 alone.
    service.clear();
    EXPECT_EQ(pasteboard.contents, QStringLiteral("later"));
    EXPECT_EQ(pasteboard.clears, 1);
}

TEST_F(ClipboardServiceTest, RecentCopiesKeepTheFiveNewestLabels)
{
    QSignalSpy changed(&service, &ClipboardService::recentCopiesChanged);
    // One copy more than the list holds: the sixth pushes out "Label 1", and the newest stands
    // first.
    for (int i = 1; i <= 6; ++i)
        service.copy(QStringLiteral("secret %1").arg(i), QStringLiteral("Label %1").arg(i));

    QStringList labels;
    for (const auto& copy : service.recentCopies())
        labels << copy.label;
    EXPECT_EQ(labels, (QStringList { "Label 6", "Label 5", "Label 4", "Label 3", "Label 2" }));
    EXPECT_EQ(changed.count(), 6);
    EXPECT_NE(service.recentCopies()[0].id, service.recentCopies()[1].id);

    service.clear();
    EXPECT_EQ(service.recentCopies().size(), 5) << "clearing the clipboard keeps the list";
}

TEST_F(ClipboardServiceTest, SystemCopyIsRecordedAfterTheCurrentEventWithoutWriting)
{
    pasteboard.otherApplicationCopies(QStringLiteral("written by the Copy command"));
    service.recordSystemCopy(QStringLiteral("Mail · Password"));
    // The call only schedules the entry; it appears once the event loop runs.
    EXPECT_TRUE(service.recentCopies().isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([this] { return !service.recentCopies().isEmpty(); }, 60000));
    EXPECT_EQ(service.recentCopies()[0].label, QStringLiteral("Mail · Password"));
    service.clear();
    EXPECT_EQ(pasteboard.contents, std::nullopt) << "the recorded copy counts as ours";
}

} // namespace
