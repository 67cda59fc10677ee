/*
 * Types through a real X server into two line edits and compares the text that arrives. The typer
 * under test sends the keystrokes, while OtherClient watches and changes the same display over a
 * second connection, so the keyboard mapping and lock state are seen from outside the typer. The
 * form must be active and the first field focused before a test types, because XTEST input goes
 * wherever the keyboard focus is.
 */
#include "platform/keyboard/XTestKeystrokeTyper.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// The display as another client sees it: the keyboard mapping, and keys held as a user holds them.
class OtherClient
{
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~OtherClient() { xcb_disconnect(m_connection); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    // Gives the keysyms of the keycodes from min_keycode to max_keycode, one row per key, with the
    // row width appended as a last element. Empty if the server sends no reply.
    std::vector<xcb_keysym_t> keyboardMapping()
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_connection,
            xcb_get_keyboard_mapping(m_connection, setup->min_keycode,
                                     uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        std::vector<xcb_keysym_t> keysyms;
        if (reply) {
            const xcb_keysym_t* first = xcb_get_keyboard_mapping_keysyms(reply);
            keysyms.assign(first, first + xcb_get_keyboard_mapping_keysyms_length(reply));
            keysyms.push_back(reply->keysyms_per_keycode);
        }
        std::free(reply);
        return keysyms;
    }

    // The first key that Shift is on.
    void holdShift(bool held)
    {
        xcb_get_modifier_mapping_reply_t* reply
            = xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr);
        // The reply lists the keycodes modifier by modifier with Shift first, so entry 0 belongs
        // to Shift.
        const xcb_keycode_t shift = reply ? xcb_get_modifier_mapping_keycodes(reply)[0] : 0;
        std::free(reply);
        xcb_test_fake_input(m_connection, held ? XCB_KEY_PRESS : XCB_KEY_RELEASE, shift, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        // Waiting for a reply flushes the request and returns after the server has handled it, so
        // the caller sees the new state.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // Presses and releases Caps Lock, which turns it on or off.
    void toggleCapsLock()
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const std::vector<xcb_keysym_t> keysyms = keyboardMapping();
        const size_t perCode = keysyms.back();
        // The last element is the row width, not a keysym, so the loop stops before it.
        for (size_t i = 0; i + 1 < keysyms.size(); ++i) {
            if (keysyms[i] != 0xffe5) // Caps_Lock
                continue;
            // Rows are perCode long: with min_keycode 8 and 7 keysyms per key, index 408 is in row
            // 58 and gives keycode 66.
            const auto code = xcb_keycode_t(setup->min_keycode + i / perCode);
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
            return;
        }
        ADD_FAILURE() << "no Caps Lock key";
    }

    bool capsLockOn()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_query_pointer_reply_t* pointer
            = xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, root), nullptr);
        const bool on = pointer && (pointer->mask & XCB_MOD_MASK_LOCK);
        std::free(pointer);
        return on;
    }

private:
    xcb_connection_t* m_connection;
};

class XTestKeystrokeTyperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&form);
        layout->addWidget(&first);
        layout->addWidget(&second);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        first.setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.hasFocus(); }));
        ASSERT_TRUE(typer.isAvailable());
    }

    // Declared before the fields so that it is destroyed after them; as their parent it would
    // otherwise try to delete members it does not own.
    QWidget form;
    QLineEdit first;
    QLineEdit second;
    XTestKeystrokeTyper typer;
    OtherClient other;
};

TEST_F(XTestKeystrokeTyperTest, ShiftedCharactersAndTabArriveAsTyped)
{
    const QString ascii = QStringLiteral("Hello, World! ~`{}[]|\\:;\"'<>?/_+-=@#$%^&*()0123456789 AZaz");
    EXPECT_TRUE(typer.canType(ascii));
    EXPECT_TRUE(typer.type(ascii));
    EXPECT_TRUE(typer.typeTab());
    EXPECT_TRUE(typer.type(QStringLiteral("next")));
    // Key events arrive in order, so once the second field is complete the first one is too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.text() == QStringLiteral("next"); })) << qPrintable(second.text());
    EXPECT_EQ(first.text(), ascii);
}

TEST_F(XTestKeystrokeTyperTest, CharactersNoKeyGivesArriveThroughABorrowedKeyThatIsGivenBack)
{
    const std::vector<xcb_keysym_t> before = other.keyboardMapping();
    ASSERT_FALSE(before.empty());
    // The last text returns to its first character after three others, so a key borrowed again in
    // between still has to give the right one.
    const QStringList texts { QStringLiteral("\u0142\u20ac\U0001F600"), QStringLiteral("Zo\u00eb"),
                              QStringLiteral("\u00e9\u00e8\u00ea\u00eb\u00e9\u0142") };
    QString expected;
    for (const QString& text : texts) {
        EXPECT_TRUE(typer.canType(text)) << qPrintable(text);
        EXPECT_TRUE(typer.type(text)) << qPrintable(text);
        expected += text;
        EXPECT_TRUE(QTest::qWaitFor([&] { return first.text() == expected; }))
            << qPrintable(first.text()) << " for " << qPrintable(expected);
        EXPECT_EQ(other.keyboardMapping(), before);
    }
}

// A password typed with Caps Lock on arrives as saved, not in the other case.
TEST_F(XTestKeystrokeTyperTest, CapsLockDoesNotChangeWhatArrives)
{
    other.toggleCapsLock();
    ASSERT_TRUE(other.capsLockOn());
    const QString text = QStringLiteral("Tram-28 pässWörd€ łŁ Zoë");
    EXPECT_TRUE(typer.type(text));
    // Waits for the length, not the text, so that letters in the wrong case show up in the
    // comparison below, after Caps Lock has been switched off again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.text().size() >= text.size(); }));
    EXPECT_TRUE(other.capsLockOn()) << "on again, as the user left it";
    other.toggleCapsLock();
    EXPECT_EQ(first.text(), text);
}

TEST_F(XTestKeystrokeTyperTest, TextWithAControlCharacterIsRefusedWhole)
{
    // The last text starts with a high surrogate that has no low one after it, so it is not valid
    // UTF-16.
    const QString texts[] = { QStringLiteral("ab\ncd"), QStringLiteral("ab\tcd"), QStringLiteral("a\x7f"),
                              QString(QChar(0xd800)) + QStringLiteral("b") };
    for (const QString& text : texts) {
        EXPECT_FALSE(typer.canType(text));
        EXPECT_FALSE(typer.type(text));
    }
    // Gives stray keystrokes time to arrive; without the wait the field could look empty too
    // early.
    QTest::qWait(250);
    EXPECT_EQ(first.text(), QString());
}

TEST_F(XTestKeystrokeTyperTest, AHeldModifierIsSeen)
{
    EXPECT_FALSE(typer.modifierKeysHeld());
    other.holdShift(true);
    EXPECT_TRUE(typer.modifierKeysHeld());
    other.holdShift(false);
    EXPECT_FALSE(typer.modifierKeysHeld());
}

} // namespace
