/*
 * Works the AutoFill, Documents and Backup panes through their widgets and compares what they show
 * with the settings and services behind them. A shared fixture gives the services, the app model
 * and an unlock helper; one derived fixture adds a temporary data home and a fake AutoFill host,
 * another pins the clock and time zone. Turning AutoFill on finishes later than the click, so
 * those tests wait for it, while picker choices are checked at once. Tests of the health row
 * connect a BackupHealth to the pane through BackupHealthFeed and then change the health, the
 * clock or the reminder.
 */
#include "app/kit/Palette.h"
#include "app/settings/AutoFillPane.h"
#include "app/settings/BackupHealthRow.h"
#include "app/settings/BackupPane.h"
#include "app/settings/DocumentsPane.h"
#include "app/settings/SettingsSection.h"
#include "app/shell/BackupHealthFeed.h"
#include "common/Clock.h"
#include "common/DateStyle.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "credentials/store/AutoFillSync.h"
#include "platform/settings/DefaultSettings.h"
#include "support/FakeAppLayers.h"
#include "support/FakeCredentialIdentityStore.h"
#include "vault/store/ModelContainer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>

using State = VaultLockService::State;

namespace {

using namespace Qt::StringLiterals;

// XDG_DATA_HOME pointed at `path` for the life of the object, so that the AutoFill shared store
// lands in (or fails on) a place of the test's own.
class DataHomeAt
{
public:
    // The old value is taken in the initialiser, before the body overwrites it. Objects can
    // therefore be nested, each putting back what it found.
    explicit DataHomeAt(const QString& path)
        : m_old(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
    }
    // If the variable was unset, it comes back empty, which the XDG rules treat the same as unset.
    ~DataHomeAt() { qputenv("XDG_DATA_HOME", m_old); }

private:
    QByteArray m_old;
};

class SettingsPanesTest : public ::testing::Test
{
protected:
    void unlock()
    {
        // The key goes in before the unlock that needs it. A failed assertion below leaves only
        // this helper, not the test that called it.
        layers.putVaultKey();
        services->lock().unlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return services->lock().state() == State::unlocked; }));
    }

    // First because the services and the app model are made from it, and so it is also the last of
    // the three to be destroyed.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
};

class AutoFillPaneTest : public SettingsPanesTest
{
protected:
    // The key is global and would otherwise carry over into the next test. TearDown runs while the
    // fixture's members still exist.
    void TearDown() override { currentVaultKey.clear(); }

    // Clicks the switch and lets the enable that it starts run.
    void switchOnAndWait(AutoFillPane& pane)
    {
        pane.autoFillSwitch()->click();
        // Work must be reported as soon as the click returns, although the enable itself ends
        // later. The disabled switch keeps a second click from starting another one meanwhile.
        EXPECT_TRUE(pane.isWorking());
        EXPECT_FALSE(pane.autoFillSwitch()->isEnabled()) << "disabled while the enable runs";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isWorking(); }));
        // Gives events that are still queued when the work ends a turn before the caller reads the
        // widgets.
        QCoreApplication::processEvents();
    }

    // Declared before dataHome, which needs its path. On destruction the environment is restored
    // first and the folder is removed after that.
    QTemporaryDir home;
    DataHomeAt dataHome { home.path() };
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    // Shared with autoFill, so a test can change the host's answers and count its requests after
    // the coordinator has been built.
    std::shared_ptr<FakeCredentialIdentityStore> host = std::make_shared<FakeCredentialIdentityStore>();
    AutoFillSync autoFill { host };
};

} // namespace

TEST_F(AutoFillPaneTest, TheSwitchWaitsForAnUnlockAndSaysSo)
{
    autoFill.start(container);
    AutoFillPane pane(services->lock(), autoFill);
    EXPECT_FALSE(pane.autoFillSwitch()->isEnabled());
    // The pane is never shown in this test, so isVisible() would be false for all its children.
    // isHidden() tells whether the hint itself was hidden.
    EXPECT_FALSE(pane.lockedHint()->isHidden());
    EXPECT_EQ(pane.lockedHint()->text(), QStringLiteral("Unlock Moravelle to change AutoFill."));

    // The pane was built while locked, so it has to follow the lock state and not just read it
    // once.
    unlock();
    EXPECT_TRUE(pane.autoFillSwitch()->isEnabled());
    EXPECT_TRUE(pane.lockedHint()->isHidden());
}

TEST_F(AutoFillPaneTest, TurningOnShowsTheHostStateAndTurningOffHidesIt)
{
    autoFill.start(container);
    unlock();
    AutoFillPane pane(services->lock(), autoFill);
    EXPECT_FALSE(pane.autoFillSwitch()->isChecked());
    EXPECT_TRUE(pane.systemSection()->isHidden()) << "with AutoFill off only the first section shows";
    EXPECT_TRUE(pane.websitesSection()->isHidden());

    switchOnAndWait(pane);
    EXPECT_TRUE(autoFill.isEnabled());
    EXPECT_TRUE(pane.autoFillSwitch()->isChecked());
    EXPECT_TRUE(pane.autoFillSwitch()->isEnabled());
    EXPECT_TRUE(pane.errorCaption()->isHidden());
    EXPECT_FALSE(pane.systemSection()->isHidden());
    EXPECT_FALSE(pane.websitesSection()->isHidden());
    EXPECT_EQ(pane.systemStatus()->text(), QStringLiteral("Turn on Moravelle in the AutoFill window."));
    // Turning AutoFill on already sends one request to the host; the button further down sends the
    // second.
    EXPECT_EQ(host->requestCount, 1) << "the host was asked once";
    // isVisibleTo answers as if the pane were shown, and also counts a hidden section between the
    // two, which isHidden() on the button would miss.
    EXPECT_TRUE(pane.openHostButton()->isVisibleTo(&pane));
    EXPECT_EQ(pane.openHostButton()->text(), QStringLiteral("Open AutoFill Window…"));

    // The user opens the host's window again and turns Moravelle on there.
    host->grantsRequest = true;
    pane.openHostButton()->click();
    EXPECT_FALSE(pane.openHostButton()->isEnabled()) << "one window at a time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.openHostButton()->isEnabled(); }));
    EXPECT_EQ(host->requestCount, 2);
    EXPECT_TRUE(autoFill.isEnabledInSystem());
    EXPECT_FALSE(pane.openHostButton()->isVisibleTo(&pane));

    // The host is turned off and on elsewhere; coming back to the application shows it.
    host->enabled = false;
    // Changing the fake's field notifies nobody, so the coordinator must ask the host again before
    // its own state follows.
    autoFill.refreshSystemState();
    EXPECT_FALSE(autoFill.isEnabledInSystem());
    host->enabled = true;
    // The application signals are emitted by hand, the inactive one first, to show that leaving
    // the application does not trigger a refresh.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(autoFill.isEnabledInSystem()) << "only becoming active refreshes";
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(autoFill.isEnabledInSystem());
    EXPECT_EQ(pane.systemStatus()->text(),
              QStringLiteral("Moravelle is turned on as this computer's AutoFill provider."));

    // Turning off needs no wait, unlike turning on: the results are read straight after the click.
    pane.autoFillSwitch()->click();
    EXPECT_FALSE(autoFill.isEnabled());
    EXPECT_FALSE(pane.autoFillSwitch()->isChecked());
    EXPECT_TRUE(pane.systemSection()->isHidden());
    EXPECT_TRUE(pane.websitesSection()->isHidden());
}

TEST_F(AutoFillPaneTest, ShowingThePaneAsksTheHostAgain)
{
    autoFill.start(container);
    AutoFillPane pane(services->lock(), autoFill);
    // Set after the pane is built and without any notice, so the new state can only come from the
    // refresh that showing the pane causes. The vault stays locked throughout.
    host->enabled = true;
    pane.show();
    EXPECT_TRUE(autoFill.isEnabledInSystem());
}

TEST_F(AutoFillPaneTest, AStoreThatCannotOpenSpringsBackOffWithTheReason)
{
    // The data folder is a file: the shared store has nowhere to live.
    QFile blocker(home.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    autoFill.start(container);
    unlock();
    // Overrides the fixture's data home for this test only. Being declared before the pane, it
    // lasts until the pane is gone and then puts the temporary folder back.
    DataHomeAt blocked(blocker.fileName());
    AutoFillPane pane(services->lock(), autoFill);

    switchOnAndWait(pane);
    EXPECT_FALSE(autoFill.isEnabled());
    // The click itself had checked the switch, so the pane has to set it back once the enable
    // fails.
    EXPECT_FALSE(pane.autoFillSwitch()->isChecked()) << "the switch follows the coordinator";
    EXPECT_TRUE(pane.autoFillSwitch()->isEnabled());
    EXPECT_FALSE(pane.errorCaption()->isHidden());
    EXPECT_TRUE(pane.errorCaption()->text().startsWith(QStringLiteral("AutoFill couldn't be turned on: ")))
        << pane.errorCaption()->text().toStdString();
    EXPECT_TRUE(pane.systemSection()->isHidden());
}

TEST_F(AutoFillPaneTest, AFailedFirstSyncStaysOnWithTheReason)
{
    // The store opens, but its folder is taken by a file, so the first snapshot cannot be written.
    const QString storeDir = AutoFillSharedStore().directory();
    // Creates only the parent of the store's folder. The folder's own path must stay free for the
    // file made next.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storeDir).path()));
    QFile blocker(storeDir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    autoFill.start(container);
    unlock();
    AutoFillPane pane(services->lock(), autoFill);

    switchOnAndWait(pane);
    // In contrast to a store that cannot open, a failed first snapshot leaves AutoFill on, so the
    // same caption here stands beside a checked switch.
    EXPECT_TRUE(autoFill.isEnabled());
    EXPECT_TRUE(pane.autoFillSwitch()->isChecked());
    EXPECT_TRUE(pane.errorCaption()->text().startsWith(QStringLiteral("AutoFill couldn't be turned on: ")))
        << pane.errorCaption()->text().toStdString();
    EXPECT_FALSE(pane.errorCaption()->isHidden());

    // The next change clears it.
    pane.autoFillSwitch()->click();
    EXPECT_TRUE(pane.errorCaption()->isHidden());
}

TEST_F(AutoFillPaneTest, WithoutAContainerTheCoordinatorSaysAutoFillIsUnavailable)
{
    unlock();
    AutoFillPane pane(services->lock(), autoFill);
    // autoFill.start was not called, so the coordinator has no container. The attempt still goes
    // through the working state before the refusal is shown.
    switchOnAndWait(pane);
    EXPECT_FALSE(pane.autoFillSwitch()->isChecked());
    EXPECT_EQ(pane.errorCaption()->text(), QStringLiteral("AutoFill is not available in this copy of Moravelle."));
}

TEST_F(AutoFillPaneTest, AnEnableOutlivesThePane)
{
    autoFill.start(container);
    unlock();
    {
        AutoFillPane pane(services->lock(), autoFill);
        // The pane is destroyed with the enable still running, so its completion must not depend
        // on the pane. The coordinator belongs to the fixture and lives on.
        pane.autoFillSwitch()->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoFill.isEnabled(); }));
    // A new pane takes its switch position from the coordinator, not from anything the old pane
    // left behind.
    AutoFillPane next(services->lock(), autoFill);
    EXPECT_TRUE(next.autoFillSwitch()->isChecked());
}

TEST_F(SettingsPanesTest, DocumentPickerOffersTheFiveOptionsAndStoresTheirDays)
{
    DocumentsPane pane(layers.settings);
    QComboBox* picker = pane.reminderPicker();
    const QStringList labels { "Off", "1 week before", "1 month before", "3 months before", "6 months before" };
    const QList<qint64> days { 0, 7, 30, 90, 180 };
    // Asserted because the loop uses the picker's count to index both lists.
    ASSERT_EQ(picker->count(), labels.size());
    EXPECT_EQ(picker->currentIndex(), 0) << "off when nothing is stored";
    for (int index = 0; index < picker->count(); ++index) {
        EXPECT_EQ(picker->itemText(index), labels[index]);
        picker->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, and for index 0, already current, it emits
        // nothing at all. The explicit signal is what stores each choice, including the first.
        emit picker->activated(index);
        EXPECT_EQ(layers.settings.value(SettingsKey::defaultDocumentReminder).toLongLong(), days[index]);
    }
    // A fresh pane has to read back the 180 days written in the last round.
    EXPECT_EQ(DocumentsPane(layers.settings).reminderPicker()->currentText(), QStringLiteral("6 months before"));
}

TEST_F(SettingsPanesTest, StoredValuesThatAreNoChoiceShowNoneAndStayStored)
{
    struct Case
    {
        const char* name;
        QVariant stored;
        int documentIndex; // -1: no choice
        int backupIndex;
    };
    // The texts catch loose parsing. "7.5" cut to 7 would select the one-week entry, and "soon"
    // turned into 0 would look like Off or Never. "90" is valid and lands at index 3 in the
    // documents picker and index 2 in the backup picker, whose lists differ.
    const Case cases[] = {
        { "an option's days as text", QStringLiteral("90"), 3, 2 },
        { "days of no option", QStringLiteral("14"), -1, -1 },
        { "not a number", QStringLiteral("soon"), -1, -1 },
        { "a fraction", QStringLiteral("7.5"), -1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layers.settings.setValue(SettingsKey::defaultDocumentReminder, c.stored);
        layers.settings.setValue(SettingsKey::backupReminderDays, c.stored);
        // A new pane is built for each case, because the stored value has to be read at
        // construction.
        EXPECT_EQ(DocumentsPane(layers.settings).reminderPicker()->currentIndex(), c.documentIndex);
        EXPECT_EQ(BackupPane(*app, services->lock(), layers.settings).reminderPicker()->currentIndex(), c.backupIndex);
        EXPECT_EQ(layers.settings.value(SettingsKey::defaultDocumentReminder), c.stored) << "not rewritten";
        EXPECT_EQ(layers.settings.value(SettingsKey::backupReminderDays), c.stored) << "not rewritten";
    }
}

TEST_F(SettingsPanesTest, BackupReminderChoicesAndTheirLabels)
{
    EXPECT_EQ(BackupPane::reminderLabel(7), QStringLiteral("Every Week"));
    EXPECT_EQ(BackupPane::reminderLabel(30), QStringLiteral("Every Month"));
    EXPECT_EQ(BackupPane::reminderLabel(90), QStringLiteral("Every 3 Months"));
    EXPECT_EQ(BackupPane::reminderLabel(0), QStringLiteral("Never"));

    BackupPane pane(*app, services->lock(), layers.settings);
    int rescheduled = 0;
    // The callback stands in for rescheduling the reminder and only counts how often it is asked
    // for.
    BackupHealth health(layers.settings, [&](std::optional<Timestamp>) { ++rescheduled; });
    BackupHealthFeed::follow(pane, health, layers.events);
    QComboBox* picker = pane.reminderPicker();
    const QStringList labels { "Every Week", "Every Month", "Every 3 Months", "Never" };
    const QList<qint64> days { 7, 30, 90, 0 };
    ASSERT_EQ(picker->count(), labels.size());
    EXPECT_EQ(picker->currentText(), QStringLiteral("Every Month")) << "30 when nothing is stored";
    // The default of 30 is shown without being written, so an untouched setting stays absent.
    EXPECT_FALSE(layers.settings.contains(SettingsKey::backupReminderDays));
    for (int index = 0; index < picker->count(); ++index) {
        EXPECT_EQ(picker->itemText(index), labels[index]);
        picker->setCurrentIndex(index);
        emit picker->activated(index);
        EXPECT_EQ(health.reminderDays(), days[index]);
        EXPECT_EQ(layers.settings.value(SettingsKey::backupReminderDays).toLongLong(), days[index]);
        // Exactly one reschedule per choice. The count is 1 after the first, so building the pane
        // and following the health cause none.
        EXPECT_EQ(rescheduled, index + 1);
    }
}

TEST_F(SettingsPanesTest, BackupActionsWaitForAnUnlockAndOpenTheirSheetInTheMainWindow)
{
    int opened = 0;
    std::optional<AppModel::Sheet> sheetWhenOpened;
    // Records the sheet at the moment the window is asked for, which is the only way to see the
    // order of the two steps afterwards.
    BackupPane pane(*app, services->lock(), layers.settings, [&] {
        ++opened;
        sheetWhenOpened = app->sheet();
    });
    const std::pair<QPushButton*, AppModel::Sheet> actions[] = {
        { pane.backUpButton(), AppModel::Sheet::backup() },
        { pane.restoreButton(), AppModel::Sheet::restore() },
        { pane.checkButton(), AppModel::Sheet::checkBackup() },
        { pane.transferButton(), AppModel::Sheet::transfer() },
    };
    EXPECT_FALSE(pane.actionsSection()->isEnabled());
    EXPECT_FALSE(pane.lockedCaption()->isHidden());
    EXPECT_EQ(pane.lockedCaption()->text(), QStringLiteral("Unlock Moravelle to back up, restore or check a backup."));
    for (const auto& [button, sheet] : actions)
        EXPECT_FALSE(button->isEnabled());

    unlock();
    EXPECT_TRUE(pane.actionsSection()->isEnabled());
    EXPECT_TRUE(pane.lockedCaption()->isHidden());
    for (const auto& [button, sheet] : actions) {
        SCOPED_TRACE(sheet.id().toStdString());
        // Without this reset the sheet of the previous button would still be set when the window
        // opens, and the order check below would fail.
        app->setSheet(std::nullopt);
        const int before = opened;
        button->click();
        EXPECT_EQ(opened, before + 1);
        EXPECT_EQ(sheetWhenOpened, std::nullopt) << "the window opens before the sheet is set";
        EXPECT_EQ(app->sheet(), sheet);
    }
    app->setSheet(std::nullopt);
    pane.restoreButton()->click();
    ASSERT_TRUE(app->sheet().has_value());
    EXPECT_FALSE(app->sheet()->archive().has_value()) << "the restore sheet asks for its file";
}

TEST_F(SettingsPanesTest, WithoutAWindowActionTheAppsMainWindowIsShown)
{
    unlock();
    QWidget window;
    app->setMainWindow(&window);
    // No window action is passed here, unlike in the test above, so the pane has to fall back on
    // the window given to the app model.
    BackupPane pane(*app, services->lock(), layers.settings);
    ASSERT_FALSE(window.isVisible());
    pane.checkButton()->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(app->sheet(), AppModel::Sheet::checkBackup());
}

// The health row on a pinned clock in Berlin, where summer time begins on 31 March 2030 at 02:00.
class BackupHealthRowTest : public SettingsPanesTest
{
protected:
    BackupHealthRowTest()
        : m_oldZone(qgetenv("TZ"))
    {
        // The C library reads TZ again only when told to, hence the tzset after each change, here
        // and in the destructor.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
    }
    ~BackupHealthRowTest() override
    {
        Clock::setFixedNow(std::nullopt);
        // A null value means that TZ was not set at all. It is then removed, because an empty TZ
        // is not the same as none.
        m_oldZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", m_oldZone);
        ::tzset();
    }

    static Timestamp berlin(int month, int day, int hour, int minute, int second = 0, int millisecond = 0)
    {
        // Local time means Berlin only while the fixture has TZ set, so these values must be made
        // inside a test body.
        return Timestamp::fromDateTime(
            QDateTime(QDate(2030, month, day), QTime(hour, minute, second, millisecond), Qt::LocalTime));
    }
    // Uses the application's own date format, so the expected texts do not depend on the locale.
    static QString shortDate(int year, int month, int day) { return DateStyle::abbreviated(QDate(year, month, day)); }

    BackupHealth health { layers.settings, {} };

private:
    QByteArray m_oldZone;
};

TEST_F(BackupHealthRowTest, EachStateHasItsSymbolColourAndTexts)
{
    struct Case
    {
        const char* name;
        std::optional<Timestamp> lastBackup;
        qint64 items;
        qint64 reminderDays;
        QString symbol;
        QColor colour;
        QString title;
        QString detail;
    };
    const Timestamp now = berlin(6, 12, 9, 30);
    // The cases share one health object and no step removes a recorded backup, so the "never" case
    // must come first. For "due", 5 May plus 30 days is 4 June, before 12 June. In the last case 3
    // * 365 = 1095 days before 1 January 2030 is 2 January 2027, because 2028 is a leap year; with
    // 0 reminder days even that is not due.
    const Case cases[] = {
        { "never", std::nullopt, 0, 30, u"exclamationmark.triangle.fill"_s, Palette::danger(),
          u"No backup on this computer yet"_s,
          u"If this computer is lost or erased, nothing in your vault can be recovered."_s },
        { "5 minutes ago", berlin(6, 12, 9, 25), 12, 30, u"checkmark.shield.fill"_s, Palette::interfaceAccent(),
          u"Last backup 5 minutes ago"_s, u"12 items, "_s + shortDate(2030, 6, 12) + u"."_s },
        { "one item, yesterday", berlin(6, 11, 8, 0), 1, 30, u"checkmark.shield.fill"_s, Palette::interfaceAccent(),
          u"Last backup yesterday"_s, u"1 item, "_s + shortDate(2030, 6, 11) + u"."_s },
        { "due", berlin(5, 5, 9, 0), 40, 30, u"clock.badge.exclamationmark.fill"_s, Palette::warning(),
          u"Last backup last month"_s, u"40 items, "_s + shortDate(2030, 5, 5) + u". Time for a new backup."_s },
        { "reminders off", berlin(1, 1, 9, 0).addingSeconds(-3 * 365 * 86400.0), 7, 0, u"checkmark.shield.fill"_s,
          Palette::interfaceAccent(), u"Last backup 3 years ago"_s, u"7 items, "_s + shortDate(2027, 1, 2) + u"."_s },
    };
    Clock::setFixedNow(now);
    BackupPane pane(*app, services->lock(), layers.settings);
    BackupHealthFeed::follow(pane, health, layers.events);
    BackupHealthRow* row = pane.healthRow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reminder is set before the backup is recorded, and the row is read right after both,
        // so each change has to reach it without a wait.
        health.setReminderDays(c.reminderDays);
        if (c.lastBackup)
            health.recordBackup(c.items, *c.lastBackup);
        EXPECT_EQ(row->symbolName(), c.symbol);
        EXPECT_EQ(row->symbolColour(), c.colour);
        EXPECT_EQ(row->title(), c.title);
        EXPECT_EQ(row->detail(), c.detail);
        EXPECT_EQ(row->accessibleName(), c.title + u", "_s + c.detail) << "one element for both lines";
    }
}

// A backup falls due in the minute it is due, without any other trigger; a wake from sleep brings
// the row up to date at once; the reminder choice takes effect at once.
TEST_F(BackupHealthRowTest, FallsDueOnTheMinuteAcrossTheChangeToSummerTime)
{
    // 30 calendar days after 1 March 15:00 is 31 March 15:00 summer time: an hour less than 30 days.
    Clock::setFixedNow(berlin(3, 31, 14, 59, 59, 900));
    BackupPane pane(*app, services->lock(), layers.settings);
    BackupHealthFeed::follow(pane, health, layers.events);
    BackupHealthRow* row = pane.healthRow();
    EXPECT_EQ(row->title(), u"No backup on this computer yet"_s);

    // 1 March 15:00 is 14:00 UTC. Adding 30 times 86400 seconds gives 31 March 14:00 UTC, which is
    // 16:00 in summer time, an hour late. Counting calendar days gives 15:00, so at 14:59:59.900
    // the backup is not yet due.
    health.recordBackup(3, berlin(3, 1, 15, 0));
    const QString current = u"3 items, "_s + shortDate(2030, 3, 1) + u"."_s;
    EXPECT_EQ(row->title(), u"Last backup 4 weeks ago"_s);
    EXPECT_EQ(row->detail(), current);
    Clock::setFixedNow(berlin(3, 31, 15, 0));
    // Moving the clock sends no signal, so the row must refresh by itself within the wait.
    // Starting 100 ms before the full minute keeps that short.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->detail() != current; }));
    EXPECT_EQ(row->detail(), u"3 items, "_s + shortDate(2030, 3, 1) + u". Time for a new backup."_s);
    EXPECT_EQ(row->symbolName(), u"clock.badge.exclamationmark.fill"_s);

    // Asleep for a month: timers stood still, and the wake alone moves the date on.
    Clock::setFixedNow(berlin(5, 2, 15, 0, 30));
    emit layers.events.didWake();
    // Read straight after the signal, with no event loop in between, so no timer can have changed
    // the title.
    EXPECT_EQ(row->title(), u"Last backup 2 months ago"_s);

    // Finds Never by its stored value, so the test does not depend on its position in the list.
    const int never = pane.reminderPicker()->findData(0);
    pane.reminderPicker()->setCurrentIndex(never);
    emit pane.reminderPicker()->activated(never);
    // The detail holds the date and not the age, so it returns to exactly the earlier text
    // although two months have passed.
    EXPECT_EQ(row->detail(), current) << "with reminders off nothing is ever due";
}
