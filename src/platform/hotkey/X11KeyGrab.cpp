/*
 * Takes a key chord from the X server by grabbing it on the root window, and reports its presses
 * through a native event filter. grab() translates the Qt key and modifiers into a keycode and a
 * modifier mask, then asks for the chord once for each lock state. m_grabbedStates is the shared
 * record: release() ungrabs what it lists, and the filter ignores events while it is empty. m_down
 * and m_lastReleaseTime let the filter tell a new press from auto-repeat.
 */
#include "platform/hotkey/X11KeyGrab.h"

#include "platform/x11/X11Connection.h"

#include <QChar>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

constexpr xcb_keysym_t keysymAltL = 0xffe9;
constexpr xcb_keysym_t keysymSuperL = 0xffeb;
constexpr xcb_keysym_t keysymNumLock = 0xff7f;

struct KeySymbolsDeleter
{
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter>;

struct FreeDeleter
{
    void operator()(void* pointer) const { std::free(pointer); }
};

// The first key that produces `keysym`, or 0.
xcb_keycode_t keycodeFor(xcb_key_symbols_t* symbols, xcb_keysym_t keysym)
{
    // The library allocates this list with malloc and ends it with a zero, hence the free-based
    // deleter and the zero tests on such lists.
    std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    return codes ? codes.get()[0] : 0;
}

// The modifier bit that a key producing `keysym` sets in this keyboard's mapping, or `fallback`.
uint16_t modifierMaskFor(xcb_connection_t* connection, xcb_key_symbols_t* symbols, xcb_keysym_t keysym,
                         uint16_t fallback)
{
    std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(xcb_key_symbols_get_keycode(symbols, keysym));
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, FreeDeleter> mapping(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!codes || !mapping)
        return fallback;
    // The table has eight rows of perModifier keycodes, and row n belongs to mask bit n. With four
    // codes per row, index 13 lies in row 3 and gives the mask 1 << 3 = 8. Zero entries are empty
    // slots.
    const xcb_keycode_t* table = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = table[modifier * perModifier + i];
            for (const xcb_keycode_t* c = codes.get(); code != 0 && *c != 0; ++c) {
                if (*c == code)
                    return uint16_t(1u << modifier);
            }
        }
    }
    return fallback;
}

// Printable keys only: their keysym is the (lower-case) character itself.
xcb_keysym_t keysymFor(Qt::Key key)
{
    // In this range Qt's key values are ASCII codes with upper-case letters, while the unshifted
    // key has the lower-case keysym: 0x4b (K) becomes 0x6b (k).
    if (key < 0x20 || key > 0x7e)
        return 0;
    return QChar(char16_t(key)).toLower().unicode();
}

} // namespace

X11KeyGrab::X11KeyGrab(QObject* parent)
    : KeyGrab(parent)
{
    // The filter stays installed from here to the destructor, across any number of grabs.
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
}

X11KeyGrab::~X11KeyGrab()
{
    release();
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11KeyGrab::isAvailable()
{
    return X11Connection::application() != nullptr;
}

bool X11KeyGrab::grab(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Must come before the members below are overwritten: release() ungrabs with the old
    // connection, root, keycode and states. It also means that each early return leaves nothing
    // held.
    release();
    m_connection = X11Connection::application();
    const xcb_keysym_t keysym = keysymFor(key);
    if (!m_connection || keysym == 0)
        return false;
    // Any other modifier, such as the keypad one, is refused rather than dropped, since the grab
    // would then answer to a different chord.
    if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;

    const KeySymbols symbols(xcb_key_symbols_alloc(m_connection));
    if (!symbols)
        return false;
    m_keycode = keycodeFor(symbols.get(), keysym);
    if (m_keycode == 0)
        return false;
    m_root = X11Connection::root(m_connection);

    m_modifiers = 0;
    if (modifiers & Qt::ShiftModifier)
        m_modifiers |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        m_modifiers |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        m_modifiers |= modifierMaskFor(m_connection, symbols.get(), keysymAltL, XCB_MOD_MASK_1);
    if (modifiers & Qt::MetaModifier)
        m_modifiers |= modifierMaskFor(m_connection, symbols.get(), keysymSuperL, XCB_MOD_MASK_4);
    const uint16_t numLock = modifierMaskFor(m_connection, symbols.get(), keysymNumLock, XCB_MOD_MASK_2);
    // The filter strips these same bits from an event's state, so they must cover each lock
    // grabbed below.
    m_ignoredLocks = XCB_MOD_MASK_LOCK | numLock;

    // The server matches grabs on the exact state, so CapsLock and NumLock each need their own.
    const uint16_t states[] = { m_modifiers, uint16_t(m_modifiers | XCB_MOD_MASK_LOCK), uint16_t(m_modifiers | numLock),
                                uint16_t(m_modifiers | XCB_MOD_MASK_LOCK | numLock) };
    // All four requests go out before the first check waits for the server. Every cookie is
    // checked even after a refusal, because xcb keeps the error of a checked request until it is
    // fetched.
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t state : states) {
        cookies.push_back(
            xcb_grab_key_checked(m_connection, 0, m_root, state, m_keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        // Recorded before the outcome is known, so that after a partial refusal release() also
        // drops the grabs that succeeded.
        m_grabbedStates.push_back(state);
    }
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
        // BadAccess: another client holds this combination.
        std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(xcb_request_check(m_connection, cookie));
        refused = refused || error != nullptr;
    }
    if (refused) {
        // Ungrabbing only ever drops our own grabs, never another client's.
        release();
        return false;
    }
    return true;
}

void X11KeyGrab::release()
{
    // After the application has gone its connection is closed, and the grabs went with it.
    if (!m_grabbedStates.empty() && m_connection == X11Connection::application()) {
        for (uint16_t state : m_grabbedStates)
            xcb_ungrab_key(m_connection, m_keycode, m_root, state);
        // A round trip, so that the chord is free for other programs once this returns.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    // Empty states make a second release() do nothing. Clearing m_down lets the first press of the
    // next grab count as new.
    m_grabbedStates.clear();
    m_down = false;
}

bool X11KeyGrab::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (m_grabbedStates.empty() || eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events made with SendEvent; the type is in the lower seven.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout, so this cast serves both.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (key->event != m_root || key->detail != m_keycode)
        return false;

    // Releases are matched by key alone, since the modifiers may be lifted before it.
    if (type == XCB_KEY_RELEASE) {
        m_down = false;
        // Kept to recognise auto-repeat: after a release at 600, a press also stamped 600 is a
        // repeat, one stamped 750 is new.
        m_lastReleaseTime = key->time;
        return true;
    }
    // The mask 0xff drops the mouse button bits. With NumLock on bit 0x10, Control plus NumLock is
    // 0x14; without the ignored 0x12 it leaves 0x04, plain Control.
    if ((key->state & ~m_ignoredLocks & 0xff) != m_modifiers)
        return false;
    // Auto-repeat arrives as further presses without a release, or as a release and a press with
    // the same time stamp.
    const bool repeat = m_down || (m_lastReleaseTime != 0 && key->time == m_lastReleaseTime);
    m_down = true;
    if (!repeat)
        emit pressed();
    return true;
}
