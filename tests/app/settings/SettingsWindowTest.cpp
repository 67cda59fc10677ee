/*
 * Works the settings window and its General pane the way a user does, clicking tabs, toggles and
 * buttons, then compares the widgets with the model, the settings and the fakes behind them. The
 * fixture makes the services and the model from one FakeAppLayers, so a click can be followed down
 * to the setting it wrote. The login item service and the keychain are shared pointers that a test
 * keeps hold of, to change the outside world or inject a failure after the pane exists. The tests
 * on paired phones install a link service before building the pane that is to show it.
 */
#include "app/settings/SettingsWindow.h"

#include "app/commands/LoginItem.h"
#include "app/kit/Palette.h"
#include "app/settings/GeneralPane.h"
#include "common/DateStyle.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "services/link/LinkService.h"
#include "support/FakeAppLayers.h"
#include "support/FakeBleScanner.h"
#include "support/FakeKeychain.h"
#include "support/FakeLoginItemService.h"
#include "support/PairedPhones.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;
using State = VaultLockService::State;

// Every text the pane shows, labels and buttons alike.
QStringList shownTexts(const QWidget& pane)
{
    QStringList texts;
    for (const QLabel* label : pane.findChildren<QLabel*>()) {
        // isVisibleTo() asks whether the widget would show if the pane did, so this also works on
        // a pane that was never shown; isVisible() would be false for everything there.
        if (label->isVisibleTo(&pane))
            texts.append(label->text());
    }
    // Buttons follow all labels whatever their place on screen, so callers search the list rather
    // than compare it whole.
    for (const QAbstractButton* button : pane.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&pane))
            texts.append(button->text());
    }
    return texts;
}

class SettingsWindowTest : public ::testing::Test
{
protected:
    // The tray's presence is a callback whose answer the test fixes. It captures the flag by value
    // because the pane keeps no claim on this function's parameter once it returns.
    std::unique_ptr<GeneralPane> makePane(bool trayAvailable = true)
    {
        return std::make_unique<GeneralPane>(*app, *services, loginItems, [trayAvailable] { return trayAvailable; });
    }

    // The key has to be in place before unlock() is called. The wait runs the event loop until the
    // lock reports unlocked, or fails after Qt's default timeout. An ASSERT in a helper leaves
    // only the helper, not the calling test.
    void unlock()
    {
        layers.putVaultKey();
        services->lock().unlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return services->lock().state() == State::unlocked; }));
    }

    // Declared first because the services and the model are made from it; members are destroyed in
    // reverse order, so it outlives both.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    std::shared_ptr<FakeLoginItemService> loginItems = std::make_shared<FakeLoginItemService>();
    std::shared_ptr<FakeKeychain> pairingKeychain = std::make_shared<FakeKeychain>();
};

// The texts of one row of the paired phones: the labels top to bottom, then its buttons.
QStringList rowTexts(QPushButton* forget)
{
    // The row is found as the button's parent, so a Forget button is enough to identify its phone.
    // Moving the button into a nested container would break this lookup.
    QWidget* row = forget->parentWidget();
    QStringList texts;
    for (const QLabel* label : row->findChildren<QLabel*>()) {
        // Empty labels are left out, so an expected list holds only the texts that say something.
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

} // namespace

TEST_F(SettingsWindowTest, TabsInOrderWithTheirSymbolsAndTheHeightFollowsThePane)
{
    SettingsWindow window(*app, *services);
    // The window lives on the stack; with this attribute set, closing it would make Qt delete an
    // object that was never allocated with new.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    const QList<QToolButton*>& tabs = window.tabButtons();
    const QStringList titles { u"General"_s, u"Security"_s, u"AutoFill"_s, u"Documents"_s, u"Backup"_s };
    const QStringList symbols { u"gearshape"_s, u"lock"_s, u"key.viewfinder"_s, u"person.text.rectangle"_s,
                                u"externaldrive"_s };
    // Fatal on a mismatch, because the loop uses the tab's index to read both lists.
    ASSERT_EQ(tabs.size(), titles.size());
    for (int i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(tabs[i]->text(), titles[i]);
        // An icon cannot be compared by name, so the symbol is read from a property on the button;
        // the next check only proves that some icon was loaded.
        EXPECT_EQ(tabs[i]->property("symbol").toString(), symbols[i]);
        EXPECT_FALSE(tabs[i]->icon().isNull()) << titles[i].toStdString();
    }
    EXPECT_TRUE(tabs[SettingsWindow::general]->isChecked());
    ASSERT_NE(window.generalPane(), nullptr);
    EXPECT_EQ(window.pane(SettingsWindow::general), window.generalPane());
    EXPECT_EQ(window.windowTitle(), u"General"_s);

    window.show();
    EXPECT_EQ(window.width(), SettingsWindow::fixedWidth);
    // The baseline for all later heights, taken after show() so that the first layout is done.
    const int generalHeight = window.height();

    // A pane given later takes the place of the empty one; the window grows to it and back.
    QPointer<QWidget> placeholder = window.pane(SettingsWindow::backup);
    auto* backup = new QWidget;
    // Taller than the whole General window, so the window cannot fit it without growing. The later
    // check is strictly greater because the tabs need room besides the pane.
    backup->setFixedHeight(generalHeight + 200);
    window.setPane(SettingsWindow::backup, backup);
    // A QPointer turns null when its object is destroyed, which proves that setPane() has deleted
    // the replaced pane by the time it returns.
    EXPECT_TRUE(placeholder.isNull());
    EXPECT_EQ(window.pane(SettingsWindow::backup), backup);
    // Giving a pane to a tab that is not current must not show it; only the click below does.
    EXPECT_FALSE(backup->isVisible());
    tabs[SettingsWindow::backup]->click();
    EXPECT_EQ(window.currentIndex(), SettingsWindow::backup);
    EXPECT_TRUE(backup->isVisible());
    EXPECT_FALSE(window.generalPane()->isVisible());
    EXPECT_EQ(window.windowTitle(), u"Backup"_s);
    EXPECT_EQ(window.width(), SettingsWindow::fixedWidth);
    EXPECT_GT(window.height(), generalHeight + 200);
    tabs[SettingsWindow::general]->click();
    // Equal, not merely smaller: the height is worked out from the shown pane and does not keep
    // what a taller one needed.
    EXPECT_EQ(window.height(), generalHeight);

    // A section of the shown pane that appears later (AutoFill turned on) gets its room.
    auto* growing = new QWidget;
    auto* sections = new QVBoxLayout(growing);
    sections->addWidget(new QLabel(u"Always"_s));
    auto* later = new QWidget;
    later->setFixedHeight(300);
    later->hide();
    sections->addWidget(later);
    window.setPane(SettingsWindow::documents, growing);
    tabs[SettingsWindow::documents]->click();
    const int before = window.height();
    later->show();
    // The layout reacts to show() through posted events, so the height changes only once the event
    // loop runs. The bound is a minimum since the layout may add spacing around the 300 pixels.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.height() >= before + 300; }));
    later->hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.height() == before; }));
    tabs[SettingsWindow::general]->click();

    // Every tab fits the width: none is cut off.
    for (QToolButton* tab : tabs)
        EXPECT_TRUE(window.rect().contains(QRect(tab->mapTo(&window, QPoint(0, 0)), tab->size())))
            << tab->text().toStdString();
}

TEST_F(SettingsWindowTest, OpensOverTheMiddleOfTheMainWindowOrItsScreen)
{
    QWidget main;
    // If the platform honours this and adds no frame, the centre is (809, 519): QRect::center()
    // halves the sum of the edges, (310 + 1309) / 2 and (170 + 869) / 2, rounding down.
    main.setGeometry(310, 170, 1000, 700);
    app->setMainWindow(&main);
    const QRect screen = main.screen()->availableGeometry();
    for (const bool mainShown : { true, false }) {
        SCOPED_TRACE(mainShown);
        main.setVisible(mainShown);
        // A new window for each pass, since the position is chosen at a window's first show and
        // kept afterwards.
        SettingsWindow window(*app, *services);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        const QPoint expected = mainShown ? main.frameGeometry().center() : screen.center();
        // Allows for halved odd sizes: one pixel off in both directions adds up to 2 and passes,
        // two and one make 3 and fail.
        EXPECT_LE((window.geometry().center() - expected).manhattanLength(), 2);

        // Moved by the user, it stays where it was put when it is shown again.
        window.move(20, 30);
        window.hide();
        window.show();
        EXPECT_EQ(window.pos(), QPoint(20, 30));
    }
}

TEST_F(SettingsWindowTest, TheLoginToggleShowsWhatTheDesktopReports)
{
    loginItems->current = LoginItemService::enabled;
    // The pane is not shown yet, so the state checked next was read while it was built.
    auto pane = makePane();
    EXPECT_TRUE(pane->loginToggle()->isChecked());
    EXPECT_EQ(pane->loginStatus()->text(),
              u"Moravelle starts locked when you log in, so Quick Access and the tray icon are ready without "
              "opening it first."_s);
    EXPECT_FALSE(pane->openLoginItemsButton()->isVisibleTo(pane.get()));

    // Changed elsewhere while the window was closed: showing the pane again reads it.
    loginItems->current = LoginItemService::notRegistered;
    pane->show();
    EXPECT_FALSE(pane->loginToggle()->isChecked());

    // Each click must reach the service exactly once; the counters would reveal a second call
    // caused by the toggle being set back from code.
    pane->loginToggle()->click();
    EXPECT_EQ(loginItems->registerCalls, 1);
    EXPECT_TRUE(pane->loginToggle()->isChecked());
    pane->loginToggle()->click();
    EXPECT_EQ(loginItems->unregisterCalls, 1);
    EXPECT_FALSE(pane->loginToggle()->isChecked());
}

TEST_F(SettingsWindowTest, AFailedChangeShowsItsErrorInTheDangerColourAndTheToggleTheRealState)
{
    auto pane = makePane();
    pane->show();
    // Set after the pane is shown, so the error can only come from the click.
    loginItems->failure = LoginItemError(LoginItemError::registerFailed, u"The autostart folder is read-only."_s);
    pane->loginToggle()->click();
    EXPECT_FALSE(pane->loginToggle()->isChecked()) << "the desktop's state, not the one asked for";
    const QString error = *pane->loginItem().errorMessage();
    EXPECT_EQ(pane->loginStatus()->text(), error);
    EXPECT_EQ(pane->loginStatus()->palette().color(QPalette::WindowText), Palette::danger());

    // A successful change clears it.
    loginItems->failure.reset();
    // The same click now succeeds, which shows that the old message and its colour do not outlive
    // the failed attempt.
    pane->loginToggle()->click();
    EXPECT_TRUE(pane->loginToggle()->isChecked());
    EXPECT_NE(pane->loginStatus()->text(), error);
    EXPECT_EQ(pane->loginStatus()->palette().color(QPalette::WindowText), Palette::secondary());
}

TEST_F(SettingsWindowTest, AwaitingApprovalWinsOverAnError)
{
    auto pane = makePane();
    pane->show();
    // Both conditions hold at once: registering fails and the service reports that approval is
    // pending.
    loginItems->failure = LoginItemError(LoginItemError::registerFailed, u"failed"_s);
    loginItems->current = LoginItemService::requiresApproval;
    pane->loginToggle()->click();
    // Makes sure there is an error to be outranked; without one, the checks below would pass and
    // prove nothing about precedence.
    ASSERT_TRUE(pane->loginItem().errorMessage());
    EXPECT_FALSE(pane->loginToggle()->isChecked());
    EXPECT_EQ(pane->loginStatus()->text(), u"Allow Moravelle in System Settings to finish turning this on."_s);
    EXPECT_EQ(pane->loginStatus()->palette().color(QPalette::WindowText), Palette::warning());
    EXPECT_TRUE(pane->openLoginItemsButton()->isVisible());
    EXPECT_EQ(pane->openLoginItemsButton()->text(), u"Open Login Items…"_s);
}

TEST_F(SettingsWindowTest, TheTrayToggleWritesTheSettingAndIsDisabledWithoutATray)
{
    app->setShowsMenuBarExtra(true);
    auto pane = makePane(true);
    pane->show();
    EXPECT_TRUE(pane->trayToggle()->isEnabled());
    EXPECT_TRUE(pane->trayToggle()->isChecked());
    EXPECT_FALSE(pane->noTrayExplanation()->isVisible());
    // From widget to model to stored setting; the call to the model further down tests the
    // opposite direction.
    pane->trayToggle()->click();
    EXPECT_FALSE(app->showsMenuBarExtra());
    EXPECT_FALSE(layers.settings.boolean(SettingsKey::showsMenuBarExtra));
    app->setShowsMenuBarExtra(true);
    EXPECT_TRUE(pane->trayToggle()->isChecked()) << "follows the model";

    // Built on the same model while the setting is true, so an unchecked toggle here can only come
    // from the missing tray. Unchecking it for display must not write the setting, which the last
    // check of this test confirms.
    auto without = makePane(false);
    without->show();
    EXPECT_FALSE(without->trayToggle()->isEnabled());
    EXPECT_FALSE(without->trayToggle()->isChecked()) << "without a tray the icon counts as off";
    EXPECT_TRUE(without->noTrayExplanation()->isVisible());
    EXPECT_EQ(without->noTrayExplanation()->text(),
              u"This desktop has no system tray, so there is nowhere to show Moravelle's icon."_s);
    EXPECT_TRUE(layers.settings.boolean(SettingsKey::showsMenuBarExtra)) << "the setting is kept";
}

TEST_F(SettingsWindowTest, NoUpdatesSectionWithoutAnUpdater)
{
    // With a link installed the section for phones is filled in, so its texts are searched too.
    services->setLink(PairedPhones::makeService(pairingKeychain, u"pairings"_s));
    auto pane = makePane();
    pane->show();
    for (const QString& text : shownTexts(*pane)) {
        EXPECT_FALSE(text.contains(u"update"_s, Qt::CaseInsensitive)) << text.toStdString();
        // Checked on its own because this caption does not contain the word searched for above.
        EXPECT_NE(text, u"Check Now"_s);
    }
}

TEST_F(SettingsWindowTest, PairedPhonesShowTheEmptyLinkAndTheButtonFollowsTheLock)
{
    {
        // No link: the caption alone.
        auto pane = makePane();
        EXPECT_EQ(pane->transferButton(), nullptr);
        EXPECT_TRUE(shownTexts(*pane).contains(u"Paired iPhones"_s));
        EXPECT_FALSE(shownTexts(*pane).contains(u"No iPhone is paired yet."_s));
    }
    services->setLink(PairedPhones::makeService(pairingKeychain, u"pairings"_s));
    auto pane = makePane();
    const QStringList texts = shownTexts(*pane);
    EXPECT_TRUE(texts.contains(u"No iPhone is paired yet."_s));
    EXPECT_TRUE(texts.contains(u"Send or receive the vault"_s));
    ASSERT_NE(pane->transferButton(), nullptr);
    EXPECT_EQ(pane->transferButton()->text(), u"Pair iPhone…"_s);
    EXPECT_FALSE(pane->transferButton()->isEnabled());

    QWidget mainWindow;
    app->setMainWindow(&mainWindow);
    // The pane already exists, so its button has to follow the lock's change of state rather than
    // a value read once. Locking again below tests the way back.
    unlock();
    EXPECT_TRUE(pane->transferButton()->isEnabled());
    pane->transferButton()->click();
    // The main window was never shown by the test: the click has to bring it up as well as set the
    // sheet.
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_EQ(app->sheet(), AppModel::Sheet::transfer());
    services->lock().lock();
    EXPECT_FALSE(pane->transferButton()->isEnabled());
}

TEST_F(SettingsWindowTest, PairedPhonesShowTheirStatusAndForgetRemovesThePairing)
{
    const QString pairings = u"pairings"_s;
    const PairedDevice work = PairedPhones::pair(*pairingKeychain, pairings, u"Work phone"_s,
                                                 Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 2), QTime(9, 0))));
    const PairedDevice desk
        = PairedPhones::pair(*pairingKeychain, pairings, u"Ada's <b>phone</b>"_s,
                             Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 31), QTime(23, 30))));
    // Both pairings are in the keychain by now, so the service's list has to come from there.
    services->setLink(PairedPhones::makeService(pairingKeychain, pairings));
    LinkService& link = *services->link();
    FakeBleScanners radio;
    // The clock always returns the same instant, so the outcome does not depend on how fast the
    // test runs.
    ProximityMonitor proximity(radio.factory(), [] { return ProximityEstimator::Clock::time_point {}; });
    link.setProximity(&proximity);
    const std::unique_ptr<FakePhone> connected = PairedPhones::connect(link, work);
    // Desk comes first although work was paired first; the row indexes 0 and 1 below rely on this
    // order.
    ASSERT_EQ(link.pairings(), QList<PairedDevice>({ desk, work }));

    auto pane = makePane();
    pane->show();
    // Searched afresh at each use, because rows come and go and a kept pointer could refer to a
    // deleted button.
    auto forgetButtons = [&] { return pane->findChildren<QPushButton*>(u"forgetButton"_s); };
    ASSERT_EQ(forgetButtons().size(), 2);
    EXPECT_FALSE(shownTexts(*pane).contains(u"No iPhone is paired yet."_s));
    EXPECT_EQ(pane->transferButton()->text(), u"iPhone…"_s);
    EXPECT_EQ(rowTexts(forgetButtons()[0]),
              QStringList({ u"Ada's <b>phone</b>"_s, u"Paired "_s + DateStyle::abbreviated(QDate(2026, 3, 31)) }))
        << "names shown verbatim, the date without its time";
    // For a connected phone the status takes the place of the pairing date.
    EXPECT_EQ(rowTexts(forgetButtons()[1]), QStringList({ u"Work phone"_s, u"Connected"_s }));

    // The advertised id is derived from desk's secret, so only row 0 may change.
    radio.latest->advertise({ proximityServiceUUID(desk.secret) }, -40);
    ASSERT_EQ(forgetButtons().size(), 2);
    EXPECT_TRUE(rowTexts(forgetButtons()[0]).contains(u"Right next to this computer"_s));
    EXPECT_FALSE(rowTexts(forgetButtons()[1]).contains(u"Right next to this computer"_s));

    // Forgetting the connected phone deletes its item and closes its connection, without asking.
    forgetButtons()[1]->click();
    // Runs what the click left in the event queue before the results are examined.
    QCoreApplication::processEvents();
    EXPECT_EQ(link.pairings(), QList<PairedDevice>({ desk }));
    EXPECT_FALSE(link.connectedDevice());
    EXPECT_FALSE(PairedPhones::itemPresent(*pairingKeychain, pairings, work));
    EXPECT_TRUE(PairedPhones::itemPresent(*pairingKeychain, pairings, desk));
    EXPECT_TRUE(connected->join().closedByPeer);
    ASSERT_EQ(forgetButtons().size(), 1);

    // A keyring that keeps the item keeps the phone paired, and says why.
    pairingKeychain->failure = KeychainStatus::interactionNotAllowed;
    forgetButtons()[0]->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(link.pairings(), QList<PairedDevice>({ desk }));
    ASSERT_EQ(forgetButtons().size(), 1);
    EXPECT_TRUE(shownTexts(*pane).contains(
        u"\u201CAda's <b>phone</b>\u201D is still paired: The keyring is locked and could not ask to be unlocked."_s));

    pairingKeychain->failure.reset();
    forgetButtons()[0]->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(link.pairings().isEmpty());
    EXPECT_TRUE(forgetButtons().isEmpty());
    const QStringList texts = shownTexts(*pane);
    EXPECT_TRUE(texts.contains(u"No iPhone is paired yet."_s));
    // Joining lets one search cover every text, and the line break keeps the phrase from matching
    // across two neighbours.
    EXPECT_FALSE(texts.join(u'\n').contains(u"still paired"_s)) << "the error goes with the next Forget that works";
    EXPECT_EQ(pane->transferButton()->text(), u"Pair iPhone…"_s);
}
