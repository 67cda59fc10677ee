#include "platform/keyboard/XTestKeystrokeTyper.h"

#include "platform/x11/X11Connection.h"

#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace XTestTyping {

struct ReplyDeleter
{
    void operator()(void* pointer) const { std::free(pointer); }
};
template<typename T> using Reply = std::unique_ptr<T, ReplyDeleter>;

constexpr xcb_keysym_t shiftKeysym = 0xffe1; // Shift_L
constexpr xcb_keysym_t capsLockKeysym = 0xffe5; // Caps_Lock
constexpr xcb_keysym_t tabKeysym = 0xff09;

// Between keystrokes, so that a program reading slowly sees each key on its own.
constexpr int keystrokePauseMs = 8;
// After the mapping changes and before it changes again: each program fetches the new mapping
// when it reads the notice, which must come before it reads the key that needs it, and must not
// come so late that the key has been taken back meanwhile.
constexpr int mappingPauseMs = 60;

// Runs the event loop, so that this application's own windows read their keys meanwhile.
void pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void sync(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// The keysym of a character: Latin-1 keysyms are the code points, the rest of Unicode is offset.
// None for control characters and lone surrogates, which no keystroke stands for.
std::optional<xcb_keysym_t> keysymOf(char32_t c)
{
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff))
        return xcb_keysym_t(c);
    if (c < 0x100 || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
        return std::nullopt;
    return xcb_keysym_t(0x01000000 + c);
}

// Calls `each` with every code point of `text` until it returns false; no copy of the text is made.
template<typename Each> bool eachCodePoint(QStringView text, Each each)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!each(c))
            return false;
    }
    return true;
}

// Whether Caps Lock is on now.
bool capsLockOn(xcb_connection_t* connection)
{
    const Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, X11Connection::root(connection)), nullptr));
    return pointer && (pointer->mask & XCB_MOD_MASK_LOCK);
}

struct Key
{
    xcb_keycode_t code = 0;
    bool shift = false;
};

// The core keyboard mapping as the server has it now.
class KeyboardMapping
{
public:
    static std::optional<KeyboardMapping> read(xcb_connection_t* connection)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        KeyboardMapping mapping;
        mapping.m_first = setup->min_keycode;
        const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
        const Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count), nullptr));
        if (!reply || reply->keysyms_per_keycode == 0)
            return std::nullopt;
        mapping.m_perCode = reply->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
        mapping.m_keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
        return mapping;
    }

    uint8_t keysymsPerCode() const { return m_perCode; }

    // The key that gives `keysym` on its first level, else on its second with Shift. Columns 0 and 1
    // are the first group's two levels.
    std::optional<Key> find(xcb_keysym_t keysym, std::optional<xcb_keycode_t> shift) const
    {
        for (int column = 0; column < 2 && column < m_perCode; ++column) {
            if (column == 1 && !shift)
                break;
            for (size_t code = 0; code < codeCount(); ++code) {
                if (m_keysyms[code * m_perCode + size_t(column)] == keysym)
                    return Key { xcb_keycode_t(m_first + code), column == 1 };
            }
        }
        return std::nullopt;
    }

    std::optional<xcb_keycode_t> anyKeyFor(xcb_keysym_t keysym) const
    {
        for (size_t i = 0; i < m_keysyms.size(); ++i) {
            if (m_keysyms[i] == keysym)
                return xcb_keycode_t(m_first + i / m_perCode);
        }
        return std::nullopt;
    }

    // Keys with no symbol at all, last first: those are the least likely to be on a real keyboard.
    std::vector<xcb_keycode_t> spareKeys() const
    {
        std::vector<xcb_keycode_t> spare;
        for (size_t code = codeCount(); code-- > 0;) {
            bool empty = true;
            for (size_t column = 0; column < m_perCode && empty; ++column)
                empty = m_keysyms[code * m_perCode + column] == 0;
            if (empty)
                spare.push_back(xcb_keycode_t(m_first + code));
        }
        return spare;
    }

private:
    size_t codeCount() const { return m_keysyms.size() / m_perCode; }

    xcb_keycode_t m_first = 0;
    uint8_t m_perCode = 0;
    std::vector<xcb_keysym_t> m_keysyms;
};

void press(xcb_connection_t* connection, const Key& key, std::optional<xcb_keycode_t> shift)
{
    if (key.shift)
        xcb_test_fake_input(connection, XCB_KEY_PRESS, *shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_PRESS, key.code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, key.code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    if (key.shift)
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, *shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
    pause(keystrokePauseMs);
}

// The spare keys lent to characters that no key gives, each given back empty when this goes, as
// the keys were found; the least recently lent is lent again when all are taken.
class LentKeys
{
public:
    LentKeys(xcb_connection_t* connection, std::vector<xcb_keycode_t> spare, uint8_t perCode)
        : m_connection(connection)
        , m_spare(std::move(spare))
        , m_holding(m_spare.size(), 0)
        , m_perCode(perCode)
    {
    }
    ~LentKeys()
    {
        bool changed = false;
        for (size_t i = 0; i < m_spare.size(); ++i) {
            if (m_holding[i] == 0)
                continue;
            if (!changed && m_pressedSinceChange)
                pause(mappingPauseMs);
            changed = true;
            map(m_spare[i], 0);
        }
        if (changed) {
            sync(m_connection);
            m_holding.assign(m_holding.size(), 0);
        }
    }
    LentKeys(const LentKeys&) = delete;
    LentKeys& operator=(const LentKeys&) = delete;

    std::optional<xcb_keycode_t> keyFor(xcb_keysym_t keysym)
    {
        for (size_t i = 0; i < m_spare.size(); ++i) {
            if (m_holding[i] == keysym) {
                m_pressedSinceChange = true;
                return m_spare[i];
            }
        }
        if (m_spare.empty())
            return std::nullopt;
        const size_t i = m_next;
        m_next = (m_next + 1) % m_spare.size();
        if (m_pressedSinceChange)
            pause(mappingPauseMs);
        // Marked before the request, so that a key changed by a request that failed is emptied too.
        m_holding[i] = keysym;
        if (!map(m_spare[i], keysym))
            return std::nullopt;
        sync(m_connection);
        pause(mappingPauseMs);
        m_pressedSinceChange = true;
        return m_spare[i];
    }

private:
    // Both levels, so that the key gives the character with or without Shift.
    bool map(xcb_keycode_t code, xcb_keysym_t keysym)
    {
        std::vector<xcb_keysym_t> row(m_perCode, 0);
        row[0] = keysym;
        if (m_perCode > 1)
            row[1] = keysym;
        xcb_generic_error_t* error = xcb_request_check(
            m_connection, xcb_change_keyboard_mapping_checked(m_connection, 1, code, m_perCode, row.data()));
        std::free(error);
        return error == nullptr;
    }

    xcb_connection_t* m_connection;
    std::vector<xcb_keycode_t> m_spare;
    std::vector<xcb_keysym_t> m_holding;
    uint8_t m_perCode;
    size_t m_next = 0;
    bool m_pressedSinceChange = false;
};

bool hasXTest(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_test_id);
    return extension && extension->present;
}

// Whether every character of `text` has a key now or can be lent one.
bool typeable(QStringView text, const KeyboardMapping& mapping, std::optional<xcb_keycode_t> shift, bool canLend)
{
    return eachCodePoint(text, [&](char32_t c) {
        const std::optional<xcb_keysym_t> keysym = keysymOf(c);
        return keysym && (canLend || mapping.find(*keysym, shift));
    });
}

} // namespace XTestTyping

using namespace XTestTyping;

bool XTestKeystrokeTyper::isAvailable()
{
    xcb_connection_t* connection = X11Connection::application();
    return connection && hasXTest(connection);
}

bool XTestKeystrokeTyper::canType(QStringView text)
{
    xcb_connection_t* connection = X11Connection::application();
    if (!connection)
        return false;
    const std::optional<KeyboardMapping> mapping = KeyboardMapping::read(connection);
    return mapping && typeable(text, *mapping, mapping->anyKeyFor(shiftKeysym), !mapping->spareKeys().empty());
}

bool XTestKeystrokeTyper::type(QStringView text)
{
    xcb_connection_t* connection = X11Connection::application();
    if (!connection || !hasXTest(connection))
        return false;
    const std::optional<KeyboardMapping> mapping = KeyboardMapping::read(connection);
    if (!mapping)
        return false;
    const std::optional<xcb_keycode_t> shift = mapping->anyKeyFor(shiftKeysym);
    std::vector<xcb_keycode_t> spare = mapping->spareKeys();
    if (!typeable(text, *mapping, shift, !spare.empty()))
        return false;

    // Caps Lock would change the case of letters, and of a lent key's letter too: it is off while
    // the text is typed and on again afterwards.
    const std::optional<xcb_keycode_t> capsLockKey
        = capsLockOn(connection) ? mapping->anyKeyFor(capsLockKeysym) : std::nullopt;
    if (capsLockKey)
        press(connection, Key { *capsLockKey, false }, shift);
    const auto restoreCapsLock = qScopeGuard([&] {
        if (capsLockKey)
            press(connection, Key { *capsLockKey, false }, shift);
    });
    LentKeys lent(connection, std::move(spare), mapping->keysymsPerCode());
    return eachCodePoint(text, [&](char32_t c) {
        const xcb_keysym_t keysym = *keysymOf(c);
        if (const std::optional<Key> key = mapping->find(keysym, shift)) {
            press(connection, *key, shift);
            return true;
        }
        const std::optional<xcb_keycode_t> code = lent.keyFor(keysym);
        if (!code)
            return false;
        press(connection, Key { *code, false }, shift);
        return true;
    });
}

bool XTestKeystrokeTyper::typeTab()
{
    xcb_connection_t* connection = X11Connection::application();
    if (!connection || !hasXTest(connection))
        return false;
    const std::optional<KeyboardMapping> mapping = KeyboardMapping::read(connection);
    const std::optional<Key> tab = mapping ? mapping->find(tabKeysym, std::nullopt) : std::nullopt;
    if (!tab)
        return false;
    press(connection, *tab, std::nullopt);
    return true;
}

bool XTestKeystrokeTyper::modifierKeysHeld()
{
    xcb_connection_t* connection = X11Connection::application();
    if (!connection)
        return false;
    const Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    const Reply<xcb_query_keymap_reply_t> keys(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!modifiers || !keys)
        return false;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int count = xcb_get_modifier_mapping_keycodes_length(modifiers.get());
    for (int i = 0; i < count; ++i) {
        const xcb_keycode_t code = codes[i];
        if (code != 0 && (keys->keys[code / 8] >> (code % 8)) & 1)
            return true;
    }
    return false;
}
