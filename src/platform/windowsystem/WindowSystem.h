#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class QWindow;

// A top-level window of another application, as the window system names it; kept so that the focus
// can be handed back to it later.
struct ForeignWindow
{
    quint64 id = 0;

    bool operator==(const ForeignWindow&) const = default;
};

// What the application asks of the desktop's window system about windows that are not its own, and
// about its own windows beyond what Qt offers. Main thread only.
class WindowSystem
{
public:
    virtual ~WindowSystem() = default;

    // The window of another application that has the focus now. None when one of this application's
    // windows has it, when none has it, or when the window system does not say.
    virtual std::optional<ForeignWindow> frontmostForeignWindow() = 0;
    // Asks for `window` to be raised and given the focus. A window that has gone meanwhile is
    // ignored; nothing is reported either way.
    virtual void activate(const ForeignWindow& window) = 0;
    // The title the window shows; empty when it has none or has gone.
    virtual QString title(const ForeignWindow& window) = 0;
    // One of this application's windows has the focus.
    virtual bool isApplicationActive() = 0;
    // Asks for one of this application's shown windows to be raised and given the focus even while
    // another application has it, as choosing it in a task bar would. Beside Qt's own request, which
    // a window manager that prevents focus stealing may refuse.
    virtual void activateOwnWindow(QWindow& window) = 0;

    // Asks for `window` to be shown on every workspace, whichever is current when it appears. Before
    // the window is shown; where the window system has no workspaces this does nothing.
    virtual void showOnAllWorkspaces(QWindow& window) = 0;

    // Whether the window manager keeps one of this application's windows out of sight (minimised,
    // shaded or on a desktop that is not shown). False where the window system does not say.
    virtual bool isHiddenByWindowManager(QWindow& window) = 0;

    // Whether windows can be left out of screenshots, recordings and screen sharing here at all.
    virtual bool canExcludeFromScreenSharing() = 0;
    // Leaves `window` out of screen captures, or lets it back in. False when the system cannot do
    // that; nothing changes then.
    virtual bool setExcludedFromScreenSharing(QWindow& window, bool excluded) = 0;
};
