#pragma once

#include <QProcess>
#include <QString>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// Another program on the same X display: a connection of its own that can hold a key combination.
class OtherX11Client
{
public:
    OtherX11Client()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x20); // space
        m_space = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
    }
    ~OtherX11Client() { xcb_disconnect(m_connection); }
    OtherX11Client(const OtherX11Client&) = delete;
    OtherX11Client& operator=(const OtherX11Client&) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection) && m_space != 0; }

    // Grabs Space with the raw X modifier state; false when another client already holds it.
    bool grabSpace(uint16_t state)
    {
        xcb_generic_error_t* error = xcb_request_check(
            m_connection,
            xcb_grab_key_checked(m_connection, 0, m_root, state, m_space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void releaseSpace(uint16_t state)
    {
        xcb_ungrab_key(m_connection, m_space, m_root, state);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // X modifier states as the default keymap of the virtual display has them.
    static constexpr uint16_t shift = XCB_MOD_MASK_SHIFT;
    static constexpr uint16_t control = XCB_MOD_MASK_CONTROL;
    static constexpr uint16_t alt = XCB_MOD_MASK_1;
    static constexpr uint16_t capsLock = XCB_MOD_MASK_LOCK;

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_space = 0;
};

// Types keys on the virtual display as a user would, e.g. "alt+shift+space"; true when xdotool ran.
inline bool typeKeys(const QStringList& keys)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), QStringList { QStringLiteral("key") } + keys);
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// Lets events that would follow a press arrive, so that a test can say that nothing more came.
inline void settleEvents()
{
    QTest::qWait(250);
}
