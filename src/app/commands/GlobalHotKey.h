#pragma once

#include "app/commands/QuickAccessShortcut.h"

#include <QObject>
#include <functional>
#include <memory>

class KeyGrab;

// The one desktop-wide shortcut of the process: runs its action on each press, from whichever
// application has the focus. Main thread only.
class GlobalHotKey : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isUnavailable READ isUnavailable NOTIFY isUnavailableChanged)
public:
    using GrabFactory = std::function<std::unique_ptr<KeyGrab>()>;

    // `makeGrab` is called once, at the first registration that needs a key.
    explicit GlobalHotKey(GrabFactory makeGrab);
    ~GlobalHotKey() override;

    // The process-wide instance on the display server's key grab, made on first use.
    static GlobalHotKey& shared();
    // Drops the process-wide instance with its grab, so that the next `shared()` starts afresh.
    static void resetShared();

    // Replaces any earlier registration: gives back the old key, keeps `action`, and takes the
    // shortcut's key unless it is `off`. A refused key sets `isUnavailable`; nothing is held then.
    void registerShortcut(QuickAccessShortcut shortcut, std::function<void()> action);
    // Gives back the key and clears `isUnavailable`; the action stays.
    void unregister();

    // The last registration was refused (typically: another application holds the combination).
    bool isUnavailable() const { return m_isUnavailable; }
    // A key is held now.
    bool isRegistered() const { return m_isRegistered; }

signals:
    void isUnavailableChanged(bool isUnavailable);

private:
    void setUnavailable(bool unavailable);
    void runAction();

    GrabFactory m_makeGrab;
    std::unique_ptr<KeyGrab> m_grab;
    std::function<void()> m_action;
    bool m_isRegistered = false;
    bool m_isUnavailable = false;
};
