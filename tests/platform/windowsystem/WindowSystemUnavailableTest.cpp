#include "platform/windowsystem/X11WindowSystem.h"

#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Under Wayland or without a display nothing is known to be in front, so nobody is re-activated.
TEST(WindowSystemWithoutX11, NothingIsFrontmostAndRequestsAreIgnored)
{
    X11WindowSystem windowSystem;
    EXPECT_EQ(windowSystem.frontmostForeignWindow(), std::nullopt);
    windowSystem.activate(ForeignWindow { 1234 });
    EXPECT_EQ(windowSystem.title(ForeignWindow { 1234 }), QString());
    QWindow window;
    window.create();
    windowSystem.showOnAllWorkspaces(window);
    windowSystem.activateOwnWindow(window);
    EXPECT_FALSE(windowSystem.isHiddenByWindowManager(window));
    EXPECT_FALSE(windowSystem.canExcludeFromScreenSharing());
    EXPECT_FALSE(windowSystem.setExcludedFromScreenSharing(window, true));
}

} // namespace
