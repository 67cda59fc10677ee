#pragma once

#include "platform/hotkey/KeyGrab.h"

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <vector>

struct xcb_connection_t;

// The key grab of an X11 session, on the application's own X connection: a passive grab on the
// root window, repeated for the CapsLock and NumLock states so that neither lock hides a press.
// Without an X11 connection (Wayland, no display, no GUI application) every grab is refused.
class X11KeyGrab : public KeyGrab, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit X11KeyGrab(QObject* parent = nullptr);
    ~X11KeyGrab() override;

    bool grab(Qt::Key key, Qt::KeyboardModifiers modifiers) override;
    void release() override;

    // The application runs on an X11 connection, so grabs can be asked for at all.
    static bool isAvailable();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    uint8_t m_keycode = 0;
    uint16_t m_modifiers = 0;
    uint16_t m_ignoredLocks = 0;
    std::vector<uint16_t> m_grabbedStates;
    bool m_down = false;
    uint32_t m_lastReleaseTime = 0;
    bool m_filterInstalled = false;
};
