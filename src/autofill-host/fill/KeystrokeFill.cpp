/*
 * Types a login or a code into one remembered window and reports how far it got. Each typing
 * method first asks whether the keyboard can produce the text, then has prepare() bring the window
 * forward and wait for released modifiers, and only then sends keys. The waits run nested event
 * loops, so other events of this program are handled while a fill is under way.
 */
#include "autofill-host/fill/KeystrokeFill.h"

#include "platform/keyboard/KeystrokeTyper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace KeystrokeFillWaiting {

// Checks `condition` every few milliseconds with the event loop running, so that the window
// manager's answers and our own windows' events are read meanwhile.
template<typename Condition> bool waitUntil(std::chrono::milliseconds patience, Condition condition)
{
    // The condition is tested before the deadline, so it gets one test even with no patience at
    // all, and one more after the last pause.
    const QDeadlineTimer deadline(patience);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace KeystrokeFillWaiting

KeystrokeFill::KeystrokeFill(WindowSystem& windowSystem, KeystrokeTyper& typer, ForeignWindow window)
    : m_windowSystem(windowSystem)
    , m_typer(typer)
    , m_window(window)
{
}

KeystrokeFill::Result KeystrokeFill::typeLogin(const QString& user, const QString& password)
{
    // Both texts are checked before the first key, so a password that cannot be typed does not
    // leave a lone user name in the form.
    if (!m_typer.canType(user) || !m_typer.canType(password))
        return Result::cannotType;
    if (const Result prepared = prepare(); prepared != Result::typed)
        return prepared;
    if (!m_typer.type(user) || !m_typer.typeTab())
        return Result::typingFailed;
    // The focus may have moved while the user name was typed, and the password must not land in
    // another window.
    if (!isFront())
        return Result::windowChangedBeforePassword;
    return m_typer.type(password) ? Result::typed : Result::typingFailed;
}

KeystrokeFill::Result KeystrokeFill::typeCode(const QString& code)
{
    if (!m_typer.canType(code))
        return Result::cannotType;
    if (const Result prepared = prepare(); prepared != Result::typed)
        return prepared;
    return m_typer.type(code) ? Result::typed : Result::typingFailed;
}

QString KeystrokeFill::message(Result result)
{
    switch (result) {
    case Result::typed:
        return {};
    case Result::windowChanged:
        return QCoreApplication::translate("KeystrokeFill", "The window changed; nothing was typed.");
    case Result::windowChangedBeforePassword:
        return QCoreApplication::translate("KeystrokeFill", "The window changed; the password was not typed.");
    case Result::keysHeld:
        return QCoreApplication::translate("KeystrokeFill", "Keys were still held down; nothing was typed.");
    case Result::cannotType:
        return QCoreApplication::translate("KeystrokeFill",
                                           "Some characters cannot be typed on this keyboard; nothing was typed.");
    case Result::typingFailed:
        return QCoreApplication::translate("KeystrokeFill", "Typing failed part-way.");
    }
    return {};
}

// Returns `typed` to mean "ready to type", although no key has been sent yet; the callers pass any
// other result on unchanged.
KeystrokeFill::Result KeystrokeFill::prepare()
{
    m_windowSystem.activate(m_window);
    if (!KeystrokeFillWaiting::waitUntil(m_patience, [this] { return isFront(); }))
        return Result::windowChanged;
    // Typed while the shortcut's modifiers are down, the keys would be shortcuts of their own.
    if (!KeystrokeFillWaiting::waitUntil(m_patience, [this] { return !m_typer.modifierKeysHeld(); }))
        return Result::keysHeld;
    // Waiting for the keys can take as long as the patience allows, so the window seen in front
    // earlier may no longer be there.
    return isFront() ? Result::typed : Result::windowChanged;
}

bool KeystrokeFill::isFront()
{
    // With no foreign window in front the optional is empty, which compares unequal to any window.
    return m_windowSystem.frontmostForeignWindow() == m_window;
}
