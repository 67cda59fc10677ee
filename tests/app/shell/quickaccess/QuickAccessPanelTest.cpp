/*
 * Checks where the quick access panel appears, what it shows, and how it gives up the focus. The
 * first two tests cover the placement arithmetic alone; the others run a real panel over a fake
 * window system, a fake timeline and screens held in the fixture. A successful show asks the
 * registered maker for content, and the fixture records what was made so that a test can type into
 * it or see it destroyed. Closing drops the content but keeps the window. The app model, services
 * and container must be handed over before a show has any effect.
 */
#include "app/shell/quickaccess/QuickAccessPanel.h"

#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "platform/settings/DefaultSettings.h"
#include "support/FakeAppLayers.h"
#include "support/FakeTimeline.h"
#include "support/FakeWindowSystem.h"
#include "vault/store/ModelContainer.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Screen = QuickAccessScreens::Screen;
using State = VaultLockService::State;

// Two screens side by side, the second larger and to the right; the first has a top bar.
const Screen leftScreen { { 0, 0, 1920, 1080 }, { 0, 32, 1920, 1048 } };
const Screen rightScreen { { 1920, 0, 2560, 1440 }, { 1920, 0, 2560, 1400 } };

// The frame decides which screen holds the pointer, and the result is that screen's available
// part. The corner (1919, 1079) is the last pixel of a 1920 by 1080 frame and still counts as
// inside. For the pointer at (100, 1200), on no screen, the primary is the right-hand screen, so
// falling back to the first listed one would fail.
TEST(QuickAccessScreens, TheScreenUnderThePointerElseThePrimaryGivesTheArea)
{
    struct Row
    {
        const char* name;
        QList<Screen> screens;
        std::optional<Screen> primary;
        QPoint pointer;
        std::optional<QRect> area;
    };
    // Same frame as the left screen but another available area, so the result reveals which of the
    // two was chosen.
    const Screen mirror { leftScreen.frame, { 0, 0, 1920, 1000 } };
    const Row rows[] = {
        { "pointer on the first", { leftScreen, rightScreen }, leftScreen, { 100, 500 }, leftScreen.available },
        { "pointer on the second", { leftScreen, rightScreen }, leftScreen, { 2000, 1300 }, rightScreen.available },
        { "pointer on a corner", { leftScreen, rightScreen }, leftScreen, { 1919, 1079 }, leftScreen.available },
        { "pointer on no screen", { leftScreen, rightScreen }, rightScreen, { 100, 1200 }, rightScreen.available },
        { "overlapping screens: the first listed", { mirror, leftScreen }, leftScreen, { 5, 5 }, mirror.available },
        { "no screens but a primary", {}, leftScreen, { 100, 100 }, leftScreen.available },
        { "no screens at all", {}, std::nullopt, { 100, 100 }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ((QuickAccessScreens { row.screens, row.primary, row.pointer }.chosenArea()), row.area);
    }
}

// The top edge is the area's top plus a quarter of its height, and x centres the window in the
// area. For the left screen that is 32 + 1048 / 4 = 294 and (1920 - 480) / 2 = 720. The third area
// starts at negative coordinates: -300 + 1024 / 4 = -44. A 480 wide window on a 400 wide area gets
// (400 - 480) / 2 = -40, so it overhangs equally on both sides.
TEST(QuickAccessScreens, TheTopEdgeIsAQuarterDownAndTheWindowIsCentred)
{
    struct Row
    {
        QRect area;
        QSize size;
        int topEdge;
        QPoint origin;
    };
    const Row rows[] = {
        { leftScreen.available, { 480, 200 }, 32 + 262, { 720, 294 } },
        { rightScreen.available, { 480, 90 }, 350, { 1920 + 1040, 350 } },
        { { -1280, -300, 1280, 1024 }, { 480, 300 }, -300 + 256, { -1280 + 400, -44 } },
        // Wider than the screen: centred all the same.
        { { 0, 0, 400, 300 }, { 480, 60 }, 75, { -40, 75 } },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(QuickAccessScreens::topEdge(row.area), row.topEdge);
        EXPECT_EQ(QuickAccessScreens::origin(row.area, row.size), row.origin);
    }
}

// Content that can grow, with the search field somewhere in it, recording what it was made from.
struct MadeContent
{
    // Guarded pointers, which turn null when the content is deleted, so a test can see that it is
    // gone.
    QPointer<QWidget> widget;
    QPointer<QLineEdit> search;
    QPointer<QVBoxLayout> rows;
    QString initialQuery;
    int width = 0;
    AppModel* app = nullptr;
    std::function<void()> onFinish;
};

class QuickAccessPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QuickAccessPanel::setContentMaker(
            [this](const QuickAccessPanel::ContentRequest& request) { return makeContent(request); });
        panel.setApp(app.get());
        panel.setServices(services.get());
        panel.setContainer(container);
    }
    // The maker is static and captures this fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { QuickAccessPanel::setContentMaker(nullptr); }

    // Fields the search must pass over, then the search field nested a level down, then another.
    QWidget* makeContent(const QuickAccessPanel::ContentRequest& request)
    {
        MadeContent made;
        made.initialQuery = request.initialQuery;
        made.width = request.width;
        made.app = &request.app;
        made.onFinish = request.onFinish;
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* readOnly = new QLineEdit(content);
        readOnly->setReadOnly(true);
        layout->addWidget(readOnly);
        auto* disabled = new QLineEdit(content);
        disabled->setEnabled(false);
        layout->addWidget(disabled);
        auto* hidden = new QLineEdit(content);
        hidden->hide();
        layout->addWidget(hidden);
        auto* box = new QWidget(content);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->addWidget(new QPushButton(u"Go"_s, box));
        // A search that looked only at direct children would miss this field and land on the plain
        // one added after the box.
        made.search = new QLineEdit(request.initialQuery, box);
        boxLayout->addWidget(made.search);
        layout->addWidget(box);
        layout->addWidget(new QLineEdit(content));
        made.rows = new QVBoxLayout;
        layout->addLayout(made.rows);
        made.widget = content;
        contents.push_back(made);
        return content;
    }

    // Shows the panel and lets the turn after it run, as the event loop would.
    void showPanel(const QString& query = {})
    {
        panel.show(query);
        QCoreApplication::processEvents();
    }
    void addRows(int count)
    {
        // The new height arrives through the event loop, so the old one is kept for comparison;
        // waiting below keeps a test from measuring too early.
        const int before = panel.window()->height();
        for (int i = 0; i < count; ++i)
            contents.back().rows->addWidget(new QPushButton(u"Result"_s, contents.back().widget));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.window()->height() > before; }));
    }
    // What a hidden panel has let go of.
    void expectHiddenAndEmpty()
    {
        EXPECT_FALSE(panel.isVisible());
        EXPECT_EQ(panel.content(), nullptr);
        EXPECT_EQ(panel.topEdge(), std::nullopt);
        EXPECT_EQ(panel.previousWindow(), std::nullopt);
        // Delivers pending deleteLater() requests now, so that the guarded pointer checked next is
        // already null if the content was let go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(contents.back().widget, nullptr);
    }
    // Another window of ours takes the focus, as a click into it would.
    void focusOtherWindow()
    {
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    }

    // Declared first because the services, app model and panel below are built from it; members
    // are destroyed in reverse order, so it outlives them.
    FakeAppLayers layers;
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    FakeWindowSystem& windowSystem = layers.windowSystem;
    FakeTimeline timeline;
    // The panel reads this through a callback, so a test can change the pointer or the screens
    // between two shows.
    QuickAccessScreens screens { { leftScreen, rightScreen }, leftScreen, { 100, 100 } };
    QuickAccessPanel panel { windowSystem, layers.settings, timeline.makeTimer(), [this] { return screens; } };
    std::vector<MadeContent> contents;
    QWidget other;
};

TEST_F(QuickAccessPanelTest, WithoutTheAppModelOrTheStoreNothingHappens)
{
    windowSystem.frontmost = ForeignWindow { 7 };
    // One turn leaves out the app model and services, the other the container. Either gap must
    // leave the panel without a window, and close() must then do nothing.
    for (bool hasApp : { false, true }) {
        QuickAccessPanel notReady { windowSystem, layers.settings, timeline.makeTimer(), [this] { return screens; } };
        if (hasApp) {
            notReady.setApp(app.get());
            notReady.setServices(services.get());
        } else {
            notReady.setContainer(container);
        }
        notReady.show(QString());
        notReady.close();
        EXPECT_EQ(notReady.window(), nullptr);
        EXPECT_FALSE(notReady.isVisible());
        EXPECT_EQ(notReady.previousWindow(), std::nullopt);
    }
    // The app model went away after launch.
    app.reset();
    // The panel was given the app model in SetUp, so it has to notice that the object no longer
    // exists.
    panel.show(QString());
    EXPECT_EQ(panel.window(), nullptr);
    EXPECT_TRUE(contents.empty());
    EXPECT_TRUE(windowSystem.exclusions.empty());
    EXPECT_TRUE(windowSystem.activated.empty());
}

TEST_F(QuickAccessPanelTest, ShowsFreshContentOnTheScreenUnderThePointerWithTheCursorInTheSearch)
{
    screens.pointer = { 2500, 1300 };
    showPanel(u"mail"_s);
    ASSERT_TRUE(panel.isVisible());
    ASSERT_EQ(contents.size(), 1u);
    // This reference is good only until the next show, as adding a record may move the vector's
    // elements; later checks use contents.back().
    const MadeContent& first = contents.front();
    EXPECT_EQ(first.initialQuery, u"mail"_s);
    EXPECT_EQ(first.width, 480);
    EXPECT_EQ(first.app, app.get());
    EXPECT_EQ(panel.content(), first.widget);

    QWidget* window = panel.window();
    EXPECT_EQ(window->width(), 480);
    EXPECT_EQ(panel.topEdge(), 350);
    EXPECT_EQ(window->pos(), QPoint(1920 + 1040, 350));
    EXPECT_TRUE(window->windowFlags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->focusWidget(), first.search);
    ASSERT_EQ(windowSystem.onAllWorkspaces.size(), 1u);
    EXPECT_EQ(windowSystem.onAllWorkspaces.front(), window->windowHandle());
    EXPECT_EQ(windowSystem.ownActivations, std::vector { window->windowHandle() });

    // Closed and shown again: the same window, new content, placed anew on the pointer's screen.
    panel.close();
    screens.pointer = { 10, 10 };
    showPanel();
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(panel.window(), window);
    EXPECT_EQ(panel.content(), contents.back().widget);
    EXPECT_EQ(contents.back().search->text(), QString());
    EXPECT_EQ(panel.topEdge(), 32 + 262);
    EXPECT_EQ(window->pos(), QPoint(720, 32 + 262));
    EXPECT_EQ(window->focusWidget(), contents.back().search);
}

TEST_F(QuickAccessPanelTest, WithoutAnyScreenThePanelKeepsItsPlace)
{
    showPanel();
    const QPoint placed = panel.window()->pos();
    panel.close();
    // With neither screens nor a primary there is no area to place the window in. It opens where
    // it last was, with no top edge to hold.
    screens = QuickAccessScreens { {}, std::nullopt, { 0, 0 } };
    showPanel();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.window()->pos(), placed);
    EXPECT_EQ(panel.topEdge(), std::nullopt);
}

TEST_F(QuickAccessPanelTest, TheSearchFieldAloneWithoutAContentMaker)
{
    QuickAccessPanel::setContentMaker(nullptr);
    showPanel(u"bank"_s);
    auto* field = qobject_cast<QLineEdit*>(panel.window()->focusWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), u"bank"_s);
    EXPECT_EQ(field->placeholderText(), u"Search passwords"_s);
    EXPECT_EQ(panel.window()->width(), 480);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(QuickAccessPanelTest, GrowingAndShrinkingKeepsTheTopEdge)
{
    showPanel();
    QWidget* window = panel.window();
    const QRect shown = window->geometry();
    ASSERT_EQ(shown.top(), panel.topEdge());

    addRows(8);
    EXPECT_EQ(window->geometry().top(), shown.top());
    EXPECT_EQ(window->x(), shown.x());

    // Moved off its top edge (the window manager may do that); the next resize puts the top back.
    window->move(window->x() + 30, window->y() + 40);
    const int grown = window->height();
    delete contents.back().rows->itemAt(0)->widget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() < grown; }));
    EXPECT_EQ(window->y(), *panel.topEdge());
    // Only the top is restored; the sideways move of 30 stays.
    EXPECT_EQ(window->x(), shown.x() + 30);
}

// The focus goes back only if a foreign window was in front at the show and this application is
// still active at the close. In the last row the user has already moved on, and activating window
// 42 would pull them back.
TEST_F(QuickAccessPanelTest, ClosingHandsTheFocusBackOnlyToAnotherApplicationWhileWeAreActive)
{
    struct Row
    {
        const char* name;
        std::optional<ForeignWindow> frontmost;
        bool activeAtClose;
        bool handedBack;
    };
    const Row rows[] = {
        { "another application was in front", ForeignWindow { 42 }, true, true },
        { "this application was in front", std::nullopt, true, false },
        { "the user already went elsewhere", ForeignWindow { 42 }, false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        windowSystem.activated.clear();
        windowSystem.frontmost = row.frontmost;
        windowSystem.applicationActive = true;
        showPanel();
        EXPECT_EQ(panel.previousWindow(), row.frontmost);
        EXPECT_TRUE(panel.topEdge().has_value());

        windowSystem.applicationActive = row.activeAtClose;
        panel.close();
        expectHiddenAndEmpty();
        EXPECT_EQ(windowSystem.activated,
                  row.handedBack ? std::vector { ForeignWindow { 42 } } : std::vector<ForeignWindow> {});

        // A second close finds nothing to do.
        panel.close();
        EXPECT_EQ(windowSystem.activated.size(), row.handedBack ? 1u : 0u);
    }
}

// Escape, the content's callback and a close from the window manager must do the same: drop the
// content and hand the focus back once. The count of activations rises by one for each, to 3.
TEST_F(QuickAccessPanelTest, EscapeAndTheContentsFinishBothClose)
{
    windowSystem.frontmost = ForeignWindow { 5 };
    showPanel();
    QTest::keyClick(contents.back().search, Qt::Key_Escape);
    expectHiddenAndEmpty();
    EXPECT_EQ(windowSystem.activated, std::vector { ForeignWindow { 5 } });

    showPanel();
    contents.back().onFinish();
    expectHiddenAndEmpty();
    EXPECT_EQ(windowSystem.activated.size(), 2u);

    // A close asked by the window manager too.
    showPanel();
    panel.window()->close();
    expectHiddenAndEmpty();
    EXPECT_EQ(windowSystem.activated.size(), 3u);

    // The finish of a panel that is gone does nothing.
    std::function<void()> finish;
    {
        QuickAccessPanel gone { windowSystem, layers.settings, timeline.makeTimer(), [this] { return screens; } };
        gone.setApp(app.get());
        gone.setServices(services.get());
        gone.setContainer(container);
        gone.show(QString());
        finish = contents.back().onFinish;
    }
    // The copied callback outlives its panel and must not touch it. A count still at 3 also shows
    // that destroying the shown panel handed nothing back.
    finish();
    EXPECT_EQ(windowSystem.activated.size(), 3u);
}

TEST_F(QuickAccessPanelTest, LosingTheFocusHidesThePanelAndHandsNothingBack)
{
    windowSystem.frontmost = ForeignWindow { 9 };
    showPanel(u"x"_s);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.window()));
    focusOtherWindow();
    expectHiddenAndEmpty();
    // Window 9 was in front before, yet it is not activated: the focus has already gone where the
    // user put it.
    EXPECT_TRUE(windowSystem.activated.empty());
    EXPECT_TRUE(other.isActiveWindow());

    // The next show starts from an empty search again.
    showPanel();
    EXPECT_EQ(contents.back().search->text(), QString());
}

// Losing the focus otherwise hides the panel, but during an unlock the focus goes to the
// authentication prompt and the panel has to survive that. Whether the unlock succeeds or fails,
// the panel asks for the focus again a little later, by its timer.
TEST_F(QuickAccessPanelTest, WhileUnlockingThePanelStaysAndIsFocusedAgainAfterwards)
{
    for (const bool unlockSucceeds : { true, false }) {
        SCOPED_TRACE(unlockSucceeds ? "unlocked" : "unlock failed");
        layers.putVaultKey();
        // Keeps the authentication pending until release(), so the test can look at the panel in
        // the middle of an unlock.
        layers.authenticator.hold = true;
        layers.authenticator.outcome
            = unlockSucceeds ? std::nullopt : std::optional(OwnerAuthenticationError::authenticationFailed);
        windowSystem.frontmost = ForeignWindow { 3 };
        showPanel();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.window()));
        services->lock().unlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return layers.authenticator.showing(); }));
        ASSERT_EQ(services->lock().state(), State::unlocking);

        // The prompt takes the focus.
        focusOtherWindow();
        EXPECT_TRUE(panel.isVisible());
        EXPECT_NE(panel.content(), nullptr);
        // Time passing during the unlock must neither close the panel nor make it take the focus
        // from the prompt.
        timeline.advance(250ms);
        EXPECT_TRUE(panel.isVisible());
        EXPECT_FALSE(panel.window()->isActiveWindow());

        // Counted before the release, to show that the end of the unlock requests nothing at once
        // and that exactly one request follows within 100 ms.
        const size_t activations = windowSystem.ownActivations.size();
        layers.authenticator.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return services->lock().state() != State::unlocking; }));
        EXPECT_FALSE(panel.window()->isActiveWindow());
        EXPECT_EQ(windowSystem.ownActivations.size(), activations);
        timeline.advance(100ms);
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel.window()));
        EXPECT_EQ(windowSystem.ownActivations.size(), activations + 1);
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.previousWindow(), ForeignWindow { 3 });
        EXPECT_TRUE(windowSystem.activated.empty());

        // Once the unlock is over, losing the focus hides the panel again.
        focusOtherWindow();
        expectHiddenAndEmpty();
        services->lock().lock();
    }
}

// The exclusion is applied again on each show, even though the window is reused, so a changed
// setting takes effect at the next opening. With no stored value the window is excluded.
TEST_F(QuickAccessPanelTest, EachShowReadsTheScreenSharingSetting)
{
    for (const bool hide : { false, true }) {
        layers.settings.setValue(SettingsKey::hideFromScreenSharing, hide);
        showPanel();
        ASSERT_FALSE(windowSystem.exclusions.empty());
        EXPECT_EQ(windowSystem.exclusions.back().window, panel.window()->windowHandle());
        EXPECT_EQ(windowSystem.exclusions.back().excluded, hide);
        panel.close();
    }
    layers.settings.remove(SettingsKey::hideFromScreenSharing);
    showPanel();
    EXPECT_TRUE(windowSystem.exclusions.back().excluded);
    EXPECT_EQ(windowSystem.exclusions.size(), 3u);
}

// This panel comes from the services, so unlike the fixture's it is given only the app model and
// the container here.
TEST_F(QuickAccessPanelTest, TheHotKeyActionTogglesThePanelOnceTheAppHasLaunched)
{
    QuickAccessPanel& owned = services->quickAccess();
    // Pressed before launch finished: nothing.
    owned.toggle();
    EXPECT_EQ(owned.window(), nullptr);

    owned.setApp(app.get());
    owned.setContainer(container);
    windowSystem.frontmost = ForeignWindow { 11 };
    owned.toggle();
    QCoreApplication::processEvents();
    ASSERT_TRUE(owned.isVisible());
    EXPECT_EQ(contents.back().initialQuery, QString());
    owned.toggle();
    EXPECT_FALSE(owned.isVisible());
    EXPECT_EQ(windowSystem.activated, std::vector { ForeignWindow { 11 } });
    owned.toggle();
    EXPECT_TRUE(owned.isVisible());
}

} // namespace
