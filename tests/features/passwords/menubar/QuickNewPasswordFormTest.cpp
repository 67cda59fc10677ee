/*
 * Operates a QuickNewPasswordForm with key presses and mouse clicks, as a user would, and checks
 * what it shows, stores and copies. Each test begins with open(), which builds a form for a
 * service name and puts fresh spies on its saved and cancelled signals. Widgets are looked up by
 * object name, while the password is read and changed through the form's editor. A successful save
 * shows up in the store, on the fake pasteboard, in the recent copies and in the saved signal; a
 * failed or cancelled one must leave all of these untouched.
 */
#include "features/passwords/menubar/QuickNewPasswordForm.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/IconButton.h"
#include "app/kit/Palette.h"
#include "credentials/generator/PasswordGenerator.h"
#include "credentials/store/AutoFillSync.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "support/FakeAppLayers.h"
#include "support/PasswordStore.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

class QuickNewPasswordFormTest : public PasswordStoreTest
{
protected:
    // May be called several times in a test. Each call replaces the form and both spies, so signal
    // counts start again at 0, while the store, the pasteboard and the services carry over.
    QuickNewPasswordForm& open(const QString& service)
    {
        form = std::make_unique<QuickNewPasswordForm>(service, *services, context());
        saved = std::make_unique<QSignalSpy>(form.get(), &QuickNewPasswordForm::saved);
        cancelled = std::make_unique<QSignalSpy>(form.get(), &QuickNewPasswordForm::cancelled);
        form->resize(456, form->sizeHint().height());
        form->show();
        return *form;
    }
    // Shown in an active window, as the shortcut system wants it.
    void activate()
    {
        form->activateWindow();
        // A failure here returns from this helper only; the test that called it goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Finds a child by type and object name. A missing one is reported by name, so the names used
    // here have to match those set in the form.
    template<typename T = QWidget> T* widget(const char* name) const
    {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QLineEdit* field(const char* name) const { return widget<QLineEdit>(name); }
    QString text(const char* name) const { return widget<QLabel>(name)->text(); }
    // Asks whether the label would be visible within the form, whatever the state of the form's
    // own window.
    bool statusShown() const { return widget<QLabel>("status")->isVisibleTo(form.get()); }
    BrandCapsuleButton* saveButton() const { return widget<BrandCapsuleButton>("saveAndCopy"); }

    std::vector<std::shared_ptr<PassItem>> stored() { return context().fetch<PassItem>(); }

    // The form is given the services and the spies watch the form. Members are destroyed from the
    // last to the first, so each goes before what it depends on.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<QuickNewPasswordForm> form;
    std::unique_ptr<QSignalSpy> saved;
    std::unique_ptr<QSignalSpy> cancelled;
};

} // namespace

TEST_F(QuickNewPasswordFormTest, OpensOnTheSearchedServiceWithAGeneratedPasswordAndTheUsernameFocused)
{
    // The blanks stay in the field as given; they are dropped only when the login is saved.
    open(QStringLiteral(" github "));
    EXPECT_EQ(field("service")->text(), QStringLiteral(" github "));
    EXPECT_TRUE(field("username")->text().isEmpty());
    // focusWidget() names the child that holds the focus within the form, so the window does not
    // need to be active.
    EXPECT_EQ(form->focusWidget(), field("username"));

    const QString password = form->editor().password();
    EXPECT_EQ(password.size(), QuickNewPasswordForm::generatedLength);
    EXPECT_TRUE(form->editor().isPasswordVisible());
    EXPECT_EQ(text("password"), password);
    // Shown, never selectable: a selection would sit in X11's primary selection.
    EXPECT_EQ(widget<QLabel>("password")->textInteractionFlags(), Qt::NoTextInteraction);
    const int score = PasswordGenerator::strength(password);
    EXPECT_EQ(text("strengthText"), PasswordGenerator::strengthLabel(score) + QStringLiteral(" · 16 characters"));
    EXPECT_EQ(widget<QProgressBar>("strengthBar")->value(), score);

    // The service and the password are already there, so the empty username alone keeps the button
    // disabled.
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_TRUE(statusShown());
    EXPECT_EQ(text("status"), QStringLiteral("Service, username and password are required."));
    EXPECT_EQ(text("hint"), QStringLiteral("↩ save & copy · esc back"));
    EXPECT_EQ(saveButton()->text(), QStringLiteral("Save & Copy"));
    EXPECT_EQ(widget<IconButton>("generateAnother")->title(), QStringLiteral("Generate Another"));
    EXPECT_EQ(field("service")->placeholderText(), QStringLiteral("Website or app"));
    EXPECT_EQ(field("username")->placeholderText(), QStringLiteral("Email or username"));

    // The second name is not empty but blank, so the choice of the focused field has to look past
    // spaces and tabs.
    for (const QString& service : { QString(), QStringLiteral(" \t ") }) {
        open(service);
        EXPECT_EQ(form->focusWidget(), field("service")) << "no service to start from";
    }
}

TEST_F(QuickNewPasswordFormTest, GenerateAnotherReplacesThePasswordAndTheStrengthFollows)
{
    open(QStringLiteral("Mail"));
    form->editor().setPassword(QStringLiteral("abc"));
    // Hidden on purpose, so that the check after the click proves that a new password is made
    // visible again.
    form->editor().setPasswordVisible(false);
    // The password was set on the editor and not through the form, so the label has to follow the
    // editor's changes.
    EXPECT_EQ(text("strengthText"),
              PasswordGenerator::strengthLabel(PasswordGenerator::strength("abc")) + QStringLiteral(" · 3 characters"));
    QTest::mouseClick(widget<IconButton>("generateAnother"), Qt::LeftButton);
    const QString first = form->editor().password();
    EXPECT_EQ(first.size(), 16);
    EXPECT_TRUE(form->editor().isPasswordVisible());
    EXPECT_EQ(text("password"), first);
    EXPECT_TRUE(text("strengthText").endsWith(QStringLiteral(" · 16 characters")));
    form->generateAnother();
    EXPECT_NE(form->editor().password(), first);

    // Characters are counted as the user sees them.
    form->editor().setPassword(QStringLiteral("e\u0301\U0001F468\u200D\U0001F469"));
    // The text is 7 UTF-16 units long but has 2 visible characters: an "e" with a combining
    // accent, and two emoji joined by a zero-width joiner. Counting with size() would give 7.
    EXPECT_TRUE(text("strengthText").endsWith(QStringLiteral(" · 2 characters"))) << text("strengthText").toStdString();
}

TEST_F(QuickNewPasswordFormTest, ReturnDoesNothingUntilServiceAndUsernameAreFilled)
{
    open(QString());
    for (const char* name : { "service", "username" })
        QTest::keyClick(field(name), Qt::Key_Return);
    // Called directly, this passes by the disabled button, so the form itself has to refuse
    // incomplete input.
    form->saveAndCopy();
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(saved->count(), 0);

    QTest::keyClicks(field("service"), QStringLiteral("   "));
    QTest::keyClicks(field("username"), QStringLiteral("alice"));
    EXPECT_FALSE(saveButton()->isEnabled()) << "a service of spaces";
    EXPECT_EQ(text("status"), QStringLiteral("Service, username and password are required."));
    QTest::keyClick(field("username"), Qt::Key_Return);
    EXPECT_TRUE(stored().empty());

    // Typed after the three spaces, which stay in the field. One visible character is enough to
    // make the service count as filled.
    QTest::keyClicks(field("service"), QStringLiteral("Mail"));
    EXPECT_TRUE(saveButton()->isEnabled());
    EXPECT_FALSE(statusShown());
}

TEST_F(QuickNewPasswordFormTest, SavesTheLoginThenCopiesItsPasswordUnderTheDisplayName)
{
    const struct
    {
        const char* name;
        QString service;
        // How the save is asked for: a field to press Return in, or none for the button.
        const char* returnIn;
        QString label;
    } cases[] = {
        { "a known service, by the button", QStringLiteral(" github"), nullptr, QStringLiteral("GitHub · Password") },
        { "an unknown service, Return in the username", QStringLiteral("Corner Shop"), "username",
          QStringLiteral("Corner Shop · Password") },
        { "Return in the service", QStringLiteral("Forum"), "service", QStringLiteral("Forum · Password") },
    };
    // The logins add up over the rounds, as only the form is new each time. The newest is
    // therefore read with back(), and three are expected at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.service);
        QTest::keyClicks(field("username"), QStringLiteral("alice"));
        const QString password = form->editor().password();
        // The click is aimed at the middle of the capsule the button reports, not at the middle of
        // the widget.
        if (c.returnIn)
            QTest::keyClick(field(c.returnIn), Qt::Key_Return);
        else
            QTest::mouseClick(saveButton(), Qt::LeftButton, {}, saveButton()->capsuleRect().center().toPoint());
        EXPECT_EQ(saved->count(), 1);

        const std::shared_ptr<PassItem> item = stored().back();
        // For " github" the stored service is "github" without the blank, and its label still
        // reads "GitHub".
        EXPECT_EQ(opened(item->encryptedService), c.service.trimmed());
        EXPECT_EQ(opened(item->encryptedUsername), QStringLiteral("alice"));
        EXPECT_EQ(opened(item->encryptedPassword), password);
        // The nickname is stored as a sealed empty text, unlike the group and the TOTP URI below,
        // which are not set at all.
        EXPECT_EQ(opened(item->encryptedNickname), QString());
        EXPECT_FALSE(item->group);
        EXPECT_FALSE(item->encryptedTOTPURI);
        EXPECT_FALSE(item->deletedAt);
        EXPECT_FALSE(AutoFillSync::shared().domainOverride(item->id)) << "no website";

        EXPECT_EQ(layers.pasteboard.contents, password);
        EXPECT_TRUE(layers.pasteboard.concealed);
        EXPECT_EQ(services->clipboard().recentCopies().front().label, c.label);
        ASSERT_TRUE(services->toasts().current());
        EXPECT_TRUE(services->toasts().current()->message.startsWith(QStringLiteral("Password copied")))
            << services->toasts().current()->message.toStdString();
    }
    EXPECT_EQ(stored().size(), 3u);
}

TEST_F(QuickNewPasswordFormTest, AFailedSaveShowsWhyAndCopiesNothing)
{
    open(QStringLiteral("Mail"));
    QTest::keyClicks(field("username"), QStringLiteral("alice"));
    // Makes the store refuse to write items, so the input is complete and only the save itself can
    // fail.
    StoreSnapshot::failWritesTo(*container, "PassItem");
    QTest::keyClick(field("username"), Qt::Key_Return);
    // No signal, no copy and no toast: copying has to wait for the save to succeed, or the user
    // would hold a password that is stored nowhere.
    EXPECT_EQ(saved->count(), 0);
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(layers.pasteboard.contents);
    EXPECT_TRUE(services->clipboard().recentCopies().isEmpty());
    EXPECT_FALSE(services->toasts().current());
    ASSERT_TRUE(statusShown());
    // Only the start is compared, as the rest gives the reason for the failure. The same label
    // showed the notice about required fields before.
    EXPECT_TRUE(text("status").startsWith(QStringLiteral("Failed to save item: "))) << text("status").toStdString();
    EXPECT_EQ(widget<QLabel>("status")->palette().color(QPalette::WindowText), Palette::danger());

    // The form stays, for another try.
    StoreSnapshot::allowWritesTo(*container, "PassItem");
    // Nothing is typed again, so the form must have kept the service, the username and the
    // generated password.
    form->saveAndCopy();
    EXPECT_EQ(saved->count(), 1);
    // One item, not two: the failed try has left nothing behind that the second save would write
    // as well.
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(layers.pasteboard.contents, form->editor().password());
}

TEST_F(QuickNewPasswordFormTest, EscapeAndCancelLeaveWithoutCreatingAnything)
{
    // The form is complete each time and could be saved, so it is the Escape key alone that
    // decides the outcome, in either field.
    for (const char* name : { "service", "username" }) {
        open(QStringLiteral("Mail"));
        QTest::keyClicks(field("username"), QStringLiteral("alice"));
        QTest::keyClick(field(name), Qt::Key_Escape);
        EXPECT_EQ(cancelled->count(), 1) << name;
    }
    open(QStringLiteral("Mail"));
    QTest::keyClicks(field("username"), QStringLiteral("alice"));
    QTest::mouseClick(widget<QPushButton>("cancel"), Qt::LeftButton);
    EXPECT_EQ(cancelled->count(), 1);
    EXPECT_EQ(saved->count(), 0);
    // The saved spy belongs to the last form only, but the store is shared, so this check covers
    // the two Escape rounds too.
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(layers.pasteboard.contents);
}

TEST_F(QuickNewPasswordFormTest, ReturnAndEscapeBelongToTheFormAndItsButtonsHaveNoKeysOfTheirOwn)
{
    open(QStringLiteral("Mail"));
    // A host with keys of its own for Return and Escape.
    QAction hostReturn;
    hostReturn.setShortcut(Qt::Key_Return);
    form->addAction(&hostReturn);
    QAction hostEscape;
    hostEscape.setShortcut(Qt::Key_Escape);
    form->addAction(&hostEscape);
    // Qt lets a shortcut take a key before the focused widget gets it as a key press, unless the
    // widget claims the key first. These spies stay at 0 only if the form does so for both keys.
    QSignalSpy hostActed(&hostReturn, &QAction::triggered);
    QSignalSpy hostClosed(&hostEscape, &QAction::triggered);
    // Shortcuts work only in an active window. Without this the host's actions could not fire, and
    // the test would pass for the wrong reason.
    activate();
    QTest::keyClicks(field("username"), QStringLiteral("alice"));

    // "Save & Copy" holds an "&", which is no mnemonic here.
    QTest::keyClick(field("username"), Qt::Key_Space, Qt::AltModifier);
    // Qt reads a single "&" as marking the next character, here the space, so the text taken as it
    // stands would give the button Alt+Space.
    EXPECT_FALSE(saveButton()->isDown()) << "a shortcut presses the button at once and clicks it a moment later";
    EXPECT_EQ(saved->count(), 0);
    EXPECT_TRUE(stored().empty());

    // Escape only emits cancelled and leaves the form open, so Return can be tried on the same
    // form afterwards.
    QTest::keyClick(field("username"), Qt::Key_Escape);
    EXPECT_EQ(cancelled->count(), 1);
    EXPECT_EQ(hostClosed.count(), 0);
    QTest::keyClick(field("service"), Qt::Key_Return);
    EXPECT_EQ(saved->count(), 1);
    EXPECT_EQ(hostActed.count(), 0);
}
