#include "platform/windowsystem/X11WindowSystem.h"

#include "support/X11DesktopStandIn.h"

#include <QCoreApplication>
#include <QTest>
#include <QWindow>
#include <array>
#include <gtest/gtest.h>
#include <string>

namespace {

class X11WindowSystemTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(desktop.isConnected()); }

    X11DesktopStandIn desktop;
    X11WindowSystem windowSystem;
};

TEST_F(X11WindowSystemTest, TheActiveWindowOfAnotherProgramIsFrontmostOursIsNot)
{
    const uint32_t otherPid = uint32_t(QCoreApplication::applicationPid() + 1);
    const xcb_window_t editor = desktop.createWindow(otherPid);
    const xcb_window_t withoutPid = desktop.createWindow(std::nullopt);
    const xcb_window_t ourHelper = desktop.createWindow(uint32_t(QCoreApplication::applicationPid()));
    QWindow ours;
    ours.create();

    // No window manager keeps the active window: a value left on the root counts for nothing.
    desktop.setActiveWindow(editor);
    EXPECT_EQ(windowSystem.frontmostForeignWindow(), std::nullopt);

    desktop.announceActiveWindow();
    struct Row
    {
        const char* name;
        xcb_window_t active;
        std::optional<ForeignWindow> frontmost;
    };
    const Row rows[] = {
        { "another program's window", editor, ForeignWindow { editor } },
        { "a window that names no process", withoutPid, ForeignWindow { withoutPid } },
        { "a window of this process", ourHelper, std::nullopt },
        { "one of our Qt windows", xcb_window_t(ours.winId()), std::nullopt },
        { "none", XCB_WINDOW_NONE, std::nullopt },
    };
    for (const Row& row : rows) {
        desktop.setActiveWindow(row.active);
        EXPECT_EQ(windowSystem.frontmostForeignWindow(), row.frontmost) << row.name;
    }
}

TEST_F(X11WindowSystemTest, ActivatingAsksTheWindowManagerAsAPagerWould)
{
    QWindow ours;
    ours.create();
    // Without a window manager Qt's own focus request is all there is.
    windowSystem.activateOwnWindow(ours);

    desktop.announceActiveWindow();
    const xcb_window_t editor = desktop.createWindow(uint32_t(QCoreApplication::applicationPid() + 1));
    windowSystem.activate(ForeignWindow { editor });
    windowSystem.activateOwnWindow(ours);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        desktop.pump();
        return desktop.requests.size() >= 2;
    }));
    ASSERT_EQ(desktop.requests.size(), 2u);
    EXPECT_EQ(desktop.requests[0].window, editor);
    EXPECT_EQ(desktop.requests[0].source, 2u);
    EXPECT_EQ(desktop.requests[1].window, xcb_window_t(ours.winId()));
    EXPECT_EQ(desktop.requests[1].source, 2u);
    EXPECT_EQ(desktop.activeWindow(), xcb_window_t(ours.winId()));
}

TEST_F(X11WindowSystemTest, AWindowsTitleIsItsUtf8NameElseItsOlderName)
{
    struct Row
    {
        const char* name;
        std::vector<std::array<std::string, 3>> properties; // property, type, bytes
        QString title;
    };
    const Row rows[] = {
        { "both names",
          { { "_NET_WM_NAME", "UTF8_STRING", "Anmelden \u2013 bank.example \u00b7 \u00dcbersicht" },
            { "WM_NAME", "STRING", "Anmelden - bank.example" } },
          QStringLiteral("Anmelden \u2013 bank.example \u00b7 \u00dcbersicht") },
        { "the older name in Latin-1",
          { { "WM_NAME", "STRING", "Caf\xe9 login" } },
          QStringLiteral("Caf\u00e9 login") },
        { "the older name in UTF-8", { { "WM_NAME", "UTF8_STRING", "Caf\u00e9" } }, QStringLiteral("Caf\u00e9") },
        { "none", {}, QString() },
    };
    for (const Row& row : rows) {
        const xcb_window_t window = desktop.createWindow(std::nullopt);
        for (const auto& [property, type, bytes] : row.properties)
            desktop.setText(window, property.c_str(), type.c_str(), bytes);
        // Set on the desktop's connection, read on the application's.
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowSystem.title(ForeignWindow { window }) == row.title; }))
            << row.name << " " << qPrintable(windowSystem.title(ForeignWindow { window }));
    }
    EXPECT_EQ(windowSystem.title(ForeignWindow { 0x7ffffff }), QString());
}

TEST_F(X11WindowSystemTest, AWindowIsAskedOntoEveryWorkspaceAndCannotBeHiddenFromCaptures)
{
    QWindow window;
    window.create();
    windowSystem.showOnAllWorkspaces(window);
    // Set on the application's connection, read on the desktop's: the server may answer the read first.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return desktop.cardinal(xcb_window_t(window.winId()), "_NET_WM_DESKTOP") == 0xffffffffu; }));

    EXPECT_FALSE(windowSystem.canExcludeFromScreenSharing());
    EXPECT_FALSE(windowSystem.setExcludedFromScreenSharing(window, true));
}

TEST_F(X11WindowSystemTest, AWindowIsHiddenOnlyWhileTheWindowManagerSaysSo)
{
    QWindow window;
    window.create();
    EXPECT_FALSE(windowSystem.isHiddenByWindowManager(window));
    const xcb_window_t id = xcb_window_t(window.winId());
    struct Row
    {
        std::vector<const char*> states;
        bool hidden;
    };
    const Row rows[] = {
        { { "_NET_WM_STATE_ABOVE" }, false },
        { { "_NET_WM_STATE_STICKY", "_NET_WM_STATE_HIDDEN" }, true },
        { {}, false },
    };
    for (const Row& row : rows) {
        desktop.setWindowStates(id, row.states);
        // Set on the desktop's connection, read on the application's.
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowSystem.isHiddenByWindowManager(window) == row.hidden; }))
            << row.states.size();
    }
}

} // namespace
