#pragma once

#include "platform/windowsystem/WindowSystem.h"

// The window system of a Linux desktop. On X11 with a window manager that follows the EWMH
// conventions it reads and asks for the active window through the root window; elsewhere (Wayland,
// no window manager, no display) it reports nothing in front, so nobody is re-activated. No Linux
// display server lets a client keep its windows out of screen captures, so that is unsupported.
class X11WindowSystem : public WindowSystem
{
public:
    std::optional<ForeignWindow> frontmostForeignWindow() override;
    void activate(const ForeignWindow& window) override;
    QString title(const ForeignWindow& window) override;
    bool isApplicationActive() override;
    void activateOwnWindow(QWindow& window) override;
    void showOnAllWorkspaces(QWindow& window) override;
    bool isHiddenByWindowManager(QWindow& window) override;
    bool canExcludeFromScreenSharing() override { return false; }
    bool setExcludedFromScreenSharing(QWindow&, bool) override { return false; }
};
