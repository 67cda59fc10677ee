#include "app/settings/AutoFillPane.h"
#include "app/settings/BackupPane.h"
#include "app/settings/DocumentsPane.h"
#include "app/settings/SettingsSection.h"
#include "app/shell/BackupHealthFeed.h"
#include "common/Clock.h"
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
#include <gtest/gtest.h>

using State = VaultLockService::State;

namespace {

// XDG_DATA_HOME pointed at `path` for the life of the object, so that the AutoFill shared store
// lands in (or fails on) a place of the test's own.
class DataHomeAt
{
public:
    explicit DataHomeAt(const QString& path)
        : m_old(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(path));
    }
    ~DataHomeAt() { qputenv("XDG_DATA_HOME", m_old); }

private:
    QByteArray m_old;
};

class SettingsPanesTest : public ::testing::Test
{
protected:
    void unlock()
    {
        layers.putVaultKey();
        services->lock().unlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return services->lock().state() == State::unlocked; }));
    }

    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
};

class AutoFillPaneTest : public SettingsPanesTest
{
protected:
    void TearDown() override { currentVaultKey.clear(); }

    // Clicks the switch and lets the enable that it starts run.
    void switchOnAndWait(AutoFillPane& pane)
    {
        pane.autoFillSwitch()->click();
        EXPECT_TRUE(pane.isWorking());
        EXPECT_FALSE(pane.autoFillSwitch()->isEnabled()) << "disabled while the enable runs";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isWorking(); }));
        QCoreApplication::processEvents();
    }

    QTemporaryDir home;
    DataHomeAt dataHome { home.path() };
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    std::shared_ptr<FakeCredentialIdentityStore> host = std::make_shared<FakeCredentialIdentityStore>();
    AutoFillSync autoFill { host };
};

} // namespace

TEST_F(AutoFillPaneTest, TheSwitchWaitsForAnUnlockAndSaysSo)
{
    autoFill.start(container);
    AutoFillPane pane(services->lock(), autoFill);
    EXPECT_FALSE(pane.autoFillSwitch()->isEnabled());
    EXPECT_FALSE(pane.lockedHint()->isHidden());
    EXPECT_EQ(pane.lockedHint()->text(), QStringLiteral("Unlock Moravelle to change AutoFill."));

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
    EXPECT_EQ(pane.systemStatus()->text(),
              QStringLiteral("No AutoFill host on this computer offers Moravelle's logins yet."));

    // The host is turned on elsewhere; coming back to the application shows it.
    host->enabled = true;
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(autoFill.isEnabledInSystem()) << "only becoming active refreshes";
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(autoFill.isEnabledInSystem());
    EXPECT_EQ(pane.systemStatus()->text(),
              QStringLiteral("Moravelle is turned on as this computer's AutoFill provider."));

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
    DataHomeAt blocked(blocker.fileName());
    AutoFillPane pane(services->lock(), autoFill);

    switchOnAndWait(pane);
    EXPECT_FALSE(autoFill.isEnabled());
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
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storeDir).path()));
    QFile blocker(storeDir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    autoFill.start(container);
    unlock();
    AutoFillPane pane(services->lock(), autoFill);

    switchOnAndWait(pane);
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
        pane.autoFillSwitch()->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return autoFill.isEnabled(); }));
    AutoFillPane next(services->lock(), autoFill);
    EXPECT_TRUE(next.autoFillSwitch()->isChecked());
}

TEST_F(SettingsPanesTest, DocumentPickerOffersTheFiveOptionsAndStoresTheirDays)
{
    DocumentsPane pane(layers.settings);
    QComboBox* picker = pane.reminderPicker();
    const QStringList labels { "Off", "1 week before", "1 month before", "3 months before", "6 months before" };
    const QList<qint64> days { 0, 7, 30, 90, 180 };
    ASSERT_EQ(picker->count(), labels.size());
    EXPECT_EQ(picker->currentIndex(), 0) << "off when nothing is stored";
    for (int index = 0; index < picker->count(); ++index) {
        EXPECT_EQ(picker->itemText(index), labels[index]);
        picker->setCurrentIndex(index);
        emit picker->activated(index);
        EXPECT_EQ(layers.settings.value(SettingsKey::defaultDocumentReminder).toLongLong(), days[index]);
    }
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
    BackupHealth health(layers.settings, [&](std::optional<Timestamp>) { ++rescheduled; });
    BackupHealthFeed::follow(pane, health);
    QComboBox* picker = pane.reminderPicker();
    const QStringList labels { "Every Week", "Every Month", "Every 3 Months", "Never" };
    const QList<qint64> days { 7, 30, 90, 0 };
    ASSERT_EQ(picker->count(), labels.size());
    EXPECT_EQ(picker->currentText(), QStringLiteral("Every Month")) << "30 when nothing is stored";
    EXPECT_FALSE(layers.settings.contains(SettingsKey::backupReminderDays));
    for (int index = 0; index < picker->count(); ++index) {
        EXPECT_EQ(picker->itemText(index), labels[index]);
        picker->setCurrentIndex(index);
        emit picker->activated(index);
        EXPECT_EQ(health.reminderDays(), days[index]);
        EXPECT_EQ(layers.settings.value(SettingsKey::backupReminderDays).toLongLong(), days[index]);
        EXPECT_EQ(rescheduled, index + 1);
    }
}

TEST_F(SettingsPanesTest, BackupActionsWaitForAnUnlockAndOpenTheirSheetInTheMainWindow)
{
    int opened = 0;
    std::optional<AppModel::Sheet> sheetWhenOpened;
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
    BackupPane pane(*app, services->lock(), layers.settings);
    ASSERT_FALSE(window.isVisible());
    pane.checkButton()->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(app->sheet(), AppModel::Sheet::checkBackup());
}

// Fed by the backup record: a recorded backup, the start of the minute in which it falls due and the
// reminder choice each change the status at once.
TEST_F(SettingsPanesTest, BackupStatusFollowsTheRecordTheClockAndTheReminderChoice)
{
    const auto local = [](int day, int hour, int minute, int second, int millisecond) {
        return Timestamp::fromDateTime(
            QDateTime(QDate(2030, 3, day), QTime(hour, minute, second, millisecond), Qt::LocalTime));
    };
    Clock::setFixedNow(local(31, 14, 59, 59, 900));
    BackupPane pane(*app, services->lock(), layers.settings);
    BackupHealth health(layers.settings, {});
    BackupHealthFeed::follow(pane, health);
    EXPECT_EQ(pane.statusText()->text(), QStringLiteral("No backup yet"));

    health.recordBackup(3, local(1, 15, 0, 0, 0));
    EXPECT_EQ(pane.statusText()->text(), QStringLiteral("Last backup is up to date"));
    Clock::setFixedNow(local(31, 15, 0, 0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.statusText()->text() == QStringLiteral("Last backup is overdue"); }));

    const int never = pane.reminderPicker()->findData(0);
    pane.reminderPicker()->setCurrentIndex(never);
    emit pane.reminderPicker()->activated(never);
    EXPECT_EQ(pane.statusText()->text(), QStringLiteral("Last backup is up to date"));
    Clock::setFixedNow(std::nullopt);
}

TEST_F(SettingsPanesTest, BackupStatusFollowsTheBackupState)
{
    BackupPane pane(*app, services->lock(), layers.settings);
    EXPECT_EQ(pane.statusText()->text(), QStringLiteral("No backup yet"));
    pane.setBackupState([] { return BackupPane::BackupState::due; });
    EXPECT_EQ(pane.statusText()->text(), QStringLiteral("Last backup is overdue"));
    pane.setBackupState([] { return BackupPane::BackupState::current; });
    EXPECT_EQ(pane.statusText()->text(), QStringLiteral("Last backup is up to date"));
}
