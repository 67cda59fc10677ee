#include "app/commands/GlobalHotKey.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "app/shell/quickaccess/QuickAccessPanel.h"
#include "platform/hotkey/X11KeyGrab.h"
#include "platform/windowsystem/X11WindowSystem.h"
#include "support/LockServiceFixture.h"
#include "support/X11DesktopStandIn.h"
#include "support/X11Keys.h"
#include "vault/store/ModelContainer.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// The whole round on a real X display: another program is in front, the hot key opens the panel
// with the cursor in its search field, Escape closes it and asks for that program's window again.
TEST(QuickAccessPanelX11, TheHotKeyOpensThePanelAndEscapeHandsTheFocusBack)
{
    X11DesktopStandIn desktop;
    ASSERT_TRUE(desktop.isConnected());
    desktop.announceActiveWindow();
    const xcb_window_t editor = desktop.createWindow(uint32_t(QCoreApplication::applicationPid() + 1));
    desktop.setActiveWindow(editor);

    LockServiceFixture layers;
    X11WindowSystem windowSystem;
    AppServices services {
        layers.keyStore, layers.events, layers.idle, layers.settings, layers.clipboard, windowSystem
    };
    AppModel app { layers.settings };
    const std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    QuickAccessPanel& panel = services.quickAccess();
    panel.setApp(&app);
    panel.setContainer(container);
    GlobalHotKey hotKey([] { return std::make_unique<X11KeyGrab>(); });
    hotKey.registerShortcut(QuickAccessShortcut::optionShiftSpace, [&panel] { panel.toggle(); });
    ASSERT_TRUE(hotKey.isRegistered());

    ASSERT_TRUE(typeKeys({ u"alt+shift+space"_s }));
    // Shown, given the focus by the window manager, the cursor in the search field.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        desktop.pump();
        return panel.isVisible() && desktop.activeWindow() == xcb_window_t(panel.window()->winId())
            && qobject_cast<QLineEdit*>(QApplication::focusWidget());
    }));
    EXPECT_EQ(panel.previousWindow(), ForeignWindow { editor });
    EXPECT_EQ(QApplication::focusWidget()->window(), panel.window());
    const auto panelWindow = xcb_window_t(panel.window()->winId());
    EXPECT_EQ(desktop.cardinal(panelWindow, "_NET_WM_DESKTOP"), 0xffffffffu);
    // Asked as a task bar would, which no window manager refuses.
    EXPECT_TRUE(std::any_of(desktop.requests.begin(), desktop.requests.end(),
                            [&](const auto& request) { return request.window == panelWindow && request.source == 2; }));

    desktop.requests.clear();
    ASSERT_TRUE(typeKeys({ u"Escape"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        desktop.pump();
        return !panel.isVisible() && !desktop.requests.empty();
    }));
    EXPECT_EQ(desktop.requests.back().window, editor);
    EXPECT_EQ(desktop.requests.back().source, 2u);
    EXPECT_EQ(desktop.activeWindow(), editor);
}

} // namespace
