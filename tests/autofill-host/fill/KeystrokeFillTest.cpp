/*
 * Checks that a login is typed only into the window it was meant for. The fill brings that window
 * to the front, waits until no keys are held, then types and reports a result. The first tests use
 * a fake window system and typer to arrange each obstacle; the fixture further down sends real key
 * events to a form of its own while the window system stays fake.
 */
#include "autofill-host/fill/KeystrokeFill.h"

#include "platform/keyboard/XTestKeystrokeTyper.h"
#include "support/FakeKeystrokeTyper.h"
#include "support/FakeWindowSystem.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using Result = KeystrokeFill::Result;

// The numbers only have to differ, since the fakes do no more than compare them.
const ForeignWindow browser { 0x400001 };
const ForeignWindow chat { 0x500001 };

// A window manager that brings the asked window to the front.
void grantActivations(FakeWindowSystem& windowSystem)
{
    windowSystem.onActivate = [&windowSystem](const ForeignWindow& window) { windowSystem.frontmost = window; };
}

TEST(KeystrokeFillTest, BringsTheWindowBackWaitsForTheKeysAndTypesUserTabPassword)
{
    FakeWindowSystem windowSystem;
    grantActivations(windowSystem);
    FakeKeystrokeTyper typer;
    // The keys count as held for the first three checks. The count has to reach 0 before anything
    // is typed, which the test confirms afterwards.
    typer.heldChecks = 3;
    KeystrokeFill fill(windowSystem, typer, browser);

    EXPECT_EQ(fill.typeLogin(QStringLiteral("alice"), QStringLiteral("pa55")), Result::typed);
    EXPECT_EQ(windowSystem.activated, std::vector { browser });
    EXPECT_EQ(typer.heldChecks, 0);
    EXPECT_EQ(typer.typed, (QStringList { QStringLiteral("alice"), QStringLiteral("\t"), QStringLiteral("pa55") }));

    typer.typed.clear();
    // A code is typed alone, without a tab.
    EXPECT_EQ(fill.typeCode(QStringLiteral("123456")), Result::typed);
    EXPECT_EQ(typer.typed, QStringList { QStringLiteral("123456") });
}

TEST(KeystrokeFillTest, TypesNothingUnlessItsWindowIsInFrontAndTheKeysAreUp)
{
    struct Row
    {
        const char* name;
        std::function<void(FakeWindowSystem&, FakeKeystrokeTyper&)> arrange;
        Result result;
        QStringList typed;
    };
    const Row rows[] = {
        { "another window stays in front",
          [](FakeWindowSystem& windowSystem, FakeKeystrokeTyper&) { windowSystem.frontmost = chat; },
          Result::windowChanged,
          {} },
        { "the window has gone",
          [](FakeWindowSystem& windowSystem, FakeKeystrokeTyper&) {
              windowSystem.onActivate = nullptr;
              windowSystem.frontmost.reset();
          },
          Result::windowChanged,
          {} },
        { "a modifier stays down",
          [](FakeWindowSystem&, FakeKeystrokeTyper& typer) { typer.heldChecks = -1; },
          Result::keysHeld,
          {} },
        { "the password has a character the keyboard lacks",
          [](FakeWindowSystem&, FakeKeystrokeTyper& typer) { typer.untypeable = QChar(u'\u0142'); },
          Result::cannotType,
          {} },
        { "another window comes in front after the user name",
          [](FakeWindowSystem& windowSystem, FakeKeystrokeTyper& typer) {
              typer.afterTyping = [&windowSystem] { windowSystem.frontmost = chat; };
          },
          Result::windowChangedBeforePassword,
          { QStringLiteral("alice"), QStringLiteral("\t") } },
    };
    for (const Row& row : rows) {
        FakeWindowSystem windowSystem;
        windowSystem.onActivate = [&windowSystem](const ForeignWindow& window) {
            // A window manager that keeps another window in front is arranged by leaving it there.
            if (windowSystem.frontmost != chat)
                windowSystem.frontmost = window;
        };
        FakeKeystrokeTyper typer;
        // Has to come after the default `onActivate` is set, because a row may replace it.
        row.arrange(windowSystem, typer);
        KeystrokeFill fill(windowSystem, typer, browser);
        // Rows whose obstacle never goes away end only when the patience runs out, so it is kept
        // short.
        fill.setPatience(std::chrono::milliseconds(300));

        EXPECT_EQ(fill.typeLogin(QStringLiteral("alice"), QStringLiteral("p\u0142")), row.result) << row.name;
        EXPECT_EQ(typer.typed, row.typed) << row.name;
        EXPECT_FALSE(KeystrokeFill::message(row.result).isEmpty()) << row.name;
    }
}

// Our own window stands in for the other program's: the window system is told it is the one in front.
class KeystrokeFillIntoWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&form);
        layout->addWidget(&user);
        layout->addWidget(&password);
        form.show();
        form.activateWindow();
        // Real key events go to whichever window has the focus, so the test must not start typing
        // before the form is active. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        user.setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return user.hasFocus(); }));
        grantActivations(windowSystem);
    }

    // The layout makes the two fields children of the form. They are declared after it and so
    // destroyed before it, which takes them out of the form before it would delete its children.
    QWidget form;
    QLineEdit user;
    QLineEdit password;
    FakeWindowSystem windowSystem;
    XTestKeystrokeTyper typer;
};

TEST_F(KeystrokeFillIntoWindowTest, TheLoginArrivesInTheTwoFields)
{
    ASSERT_TRUE(typer.isAvailable());
    KeystrokeFill fill(windowSystem, typer, browser);
    EXPECT_EQ(fill.typeLogin(QStringLiteral("Alice.B@example.com"), QStringLiteral("Zo\u00eb-p\u0142#9")),
              Result::typed);
    // The events arrive through the event loop after `typeLogin` has returned. The password is
    // typed last, so once it is complete the user name must be too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return password.text() == QStringLiteral("Zo\u00eb-p\u0142#9"); }))
        << qPrintable(password.text());
    EXPECT_EQ(user.text(), QStringLiteral("Alice.B@example.com"));
}

TEST_F(KeystrokeFillIntoWindowTest, NothingArrivesWhenAnotherWindowIsInFront)
{
    windowSystem.onActivate = nullptr;
    windowSystem.frontmost = chat;
    KeystrokeFill fill(windowSystem, typer, browser);
    fill.setPatience(std::chrono::milliseconds(300));
    EXPECT_EQ(fill.typeLogin(QStringLiteral("alice"), QStringLiteral("secret")), Result::windowChanged);
    // Stray keys would show up only after events are processed; checking at once would pass even
    // if something had been typed. The focus still being in the first field shows that no tab
    // arrived either.
    QTest::qWait(250);
    EXPECT_TRUE(user.text().isEmpty());
    EXPECT_TRUE(password.text().isEmpty());
    EXPECT_TRUE(user.hasFocus());
}

} // namespace
