/*
 * Checks the tray icon with its popup and menu, using fake application layers and a callback that
 * says whether a tray exists. Changes to the app model's setting show or hide the icon, and the
 * delegate reflects this, so that the quit rule knows whether the icon is a way back. The popup's
 * content comes from the maker registered on QuickAccessPanel.
 */
#include "app/shell/quickaccess/MenuBarExtra.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/quickaccess/QuickAccessPanel.h"
#include "support/FakeAppLayers.h"
#include "vault/store/ModelContainer.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

class MenuBarExtraTest : public ::testing::Test
{
protected:
    // The maker is static and a test's maker captures its local variables, so it must not outlast
    // the test.
    void TearDown() override { QuickAccessPanel::setContentMaker({}); }

    std::unique_ptr<MenuBarExtra> makeExtra(bool trayAvailable)
    {
        return std::make_unique<MenuBarExtra>(
            *app, *services, container, delegate, [this] { ++mainWindowShown; },
            [trayAvailable] { return trayAvailable; });
    }

    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    AppDelegate delegate { layers.settings };
    int mainWindowShown = 0;
};

} // namespace

// Both the setting and a tray are needed: here the setting is on, yet neither the icon nor the way
// back is reported.
TEST_F(MenuBarExtraTest, WithoutATrayTheExtraCountsAsOffForTheQuitRule)
{
    app->setShowsMenuBarExtra(true);
    auto extra = makeExtra(false);
    EXPECT_FALSE(extra->isShown());
    EXPECT_FALSE(delegate.waysBack().trayIcon);
}

TEST_F(MenuBarExtraTest, TheIconFollowsTheSetting)
{
    app->setShowsMenuBarExtra(true);
    auto extra = makeExtra(true);
    EXPECT_TRUE(extra->isShown());
    EXPECT_TRUE(delegate.waysBack().trayIcon);
    app->setShowsMenuBarExtra(false);
    EXPECT_FALSE(extra->isShown());
    EXPECT_FALSE(delegate.waysBack().trayIcon);
    app->setShowsMenuBarExtra(true);
    EXPECT_TRUE(extra->isShown());
}

TEST_F(MenuBarExtraTest, ThePopupShowsTheSharedContentAndTheMenuOpensTheWindowOrQuits)
{
    int made = 0;
    QuickAccessPanel::setContentMaker([&](const QuickAccessPanel::ContentRequest& request) -> QWidget* {
        ++made;
        EXPECT_EQ(request.width, MenuBarExtra::popupWidth);
        EXPECT_TRUE(request.initialQuery.isEmpty());
        EXPECT_FALSE(request.onFinish) << "the tray's popup has nothing to finish";
        return new QLabel(QStringLiteral("content"));
    });
    app->setShowsMenuBarExtra(true);
    auto extra = makeExtra(true);
    extra->togglePopup();
    ASSERT_TRUE(extra->popup());
    EXPECT_TRUE(extra->popup()->isVisible());
    EXPECT_EQ(extra->popup()->width(), MenuBarExtra::popupWidth);
    extra->togglePopup();
    EXPECT_FALSE(extra->popup()->isVisible());
    // The third toggle reopens the popup, which also leaves it open for the last check of this
    // test.
    extra->togglePopup();
    EXPECT_EQ(made, 1) << "the content, with its state, stays for the next opening";

    QStringList entries;
    for (QAction* action : extra->menu()->actions()) {
        // Separators carry no entry text and would add empty strings to the list.
        if (!action->isSeparator())
            entries.append(action->text());
    }
    EXPECT_EQ(entries, QStringList({ "Open Moravelle", "Quit" }));
    extra->menu()->actions().front()->trigger();
    EXPECT_EQ(mainWindowShown, 1);

    app->setShowsMenuBarExtra(false);
    EXPECT_FALSE(extra->popup()->isVisible()) << "turning the extra off closes its popup";
}
