#pragma once

#include "platform/windowsystem/WindowSystem.h"

#include <QString>
#include <chrono>

class KeystrokeTyper;

// Types what the user picked into the window that was in front when the fill began: brings that
// window back, waits until it is the active one and the shortcut's keys are up, then types. Types
// nothing when another window is active by then or the window has gone, and stops before the
// password when the window changes after the user name. Keeps no copy of what it types.
class KeystrokeFill
{
public:
    enum class Result
    {
        typed,
        windowChanged,
        windowChangedBeforePassword,
        keysHeld,
        cannotType,
        typingFailed,
    };

    KeystrokeFill(WindowSystem& windowSystem, KeystrokeTyper& typer, ForeignWindow window);

    // The user name, Tab and the password.
    Result typeLogin(const QString& user, const QString& password);
    Result typeCode(const QString& code);

    // What to tell the user; empty for `typed`.
    static QString message(Result result);

    // How long the window and the keys are waited for.
    void setPatience(std::chrono::milliseconds patience) { m_patience = patience; }

private:
    Result prepare();
    bool isFront();

    WindowSystem& m_windowSystem;
    KeystrokeTyper& m_typer;
    ForeignWindow m_window;
    std::chrono::milliseconds m_patience { 2000 };
};
