/*
 * Drives the password editor sheet with key presses, clicks and direct calls, on widgets found by
 * object name, and checks what the sheet shows, what its model holds and what the store contains.
 * The fixture wraps an item, or none for a new login, in a model and opens a sheet on that model
 * and the store's context. Tests keep hold of the same model, so they can change it from outside
 * and watch the widgets follow. Typed fields reach the model at once, while the note waits for
 * Save, and a login is stored only when Save succeeds.
 */
#include "features/passwords/PasswordEditorSheet.h"

#include "app/kit/IconButton.h"
#include "app/kit/Palette.h"
#include "app/kit/SecretLineEdit.h"
#include "app/kit/ServiceIconView.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "features/passwords/TOTPSetupSheet.h"
#include "features/passwords/TOTPSetupViewModel.h"
#include "support/PasswordStore.h"
#include "vault/crypto/SymmetricKey.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Its issuer and account are what the sheet joins into "ACME · alice" beside a code that has been
// set up.
const QString editorTOTPURI = QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME");

// Gives each test one model and one sheet on top of the store fixture. The lookups below record a
// failure for a missing widget, so a renamed object name shows up as a failed test rather than as
// a quiet false.
class PasswordEditorSheetTest : public PasswordStoreTest
{
protected:
    // An open sheet on a new login, or on `item`.
    PasswordEditorSheet& open(std::shared_ptr<PassItem> item = nullptr)
    {
        // A null item makes the model a new login. A second call in one test replaces both model
        // and sheet, so widget pointers taken from the first sheet must not be used afterwards.
        model = std::make_shared<PasswordEditorViewModel>(std::move(item));
        sheet = std::make_unique<PasswordEditorSheet>(model, context());
        sheet->open();
        return *sheet;
    }

    // Finds a descendant by object name and type; a widget of that name but another type counts as
    // missing. It uses EXPECT because ASSERT cannot be used in a function that returns a value, so
    // a caller may receive null after the failure is recorded.
    template<typename T = QWidget> T* widget(const char* name) const
    {
        T* found = sheet->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QLineEdit* field(const char* name) const { return widget<QLineEdit>(name); }
    // A missing label reads as an empty string, which lets the test carry on once widget() has
    // recorded the failure.
    QString text(const char* name) const
    {
        auto* label = widget<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Asks whether the widget would show if the sheet did, so the answer depends on the hiding
    // done inside the sheet and not on whether the sheet itself is still open. A missing widget
    // fails the test even under EXPECT_FALSE.
    bool shown(const char* name) const
    {
        QWidget* found = widget(name);
        return found && found->isVisibleTo(sheet.get());
    }
    // WindowText is the palette role a label draws its text with.
    QColor colour(const char* name) const { return widget(name)->palette().color(QPalette::WindowText); }
    QPushButton* button(const char* name) const { return widget<QPushButton>(name); }

    // Types as a user would: into the field where its cursor is.
    static void type(QLineEdit* target, const QString& text) { QTest::keyClicks(target, text); }
    // Deletes by keyboard because a line edit emits textEdited for a user's edit but not for
    // setText() or clear(). A form listening to that signal would miss the programmatic change.
    static void clear(QLineEdit* target)
    {
        target->selectAll();
        QTest::keyClick(target, Qt::Key_Backspace);
    }
    // Enters the three values without which a new login cannot be saved. Typing adds to what a
    // field already holds, so this expects the three fields to be empty.
    void fillRequired()
    {
        type(field("service"), QStringLiteral("Mail"));
        type(field("username"), QStringLiteral("alice"));
        type(field("password"), QStringLiteral("p4ss"));
    }

    size_t storedLogins() { return context().fetch<PassItem>().size(); }

    // Declared before the sheet so that it is destroyed after it: members go in reverse order, and
    // the sheet never outlives the fixture's hold on its model.
    std::shared_ptr<PasswordEditorViewModel> model;
    std::unique_ptr<PasswordEditorSheet> sheet;
};

} // namespace

TEST_F(PasswordEditorSheetTest, ANewEmptyFormExplainsWhatIsMissing)
{
    open();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), PasswordEditorSheet::sheetWidth);
    EXPECT_EQ(text("title"), QStringLiteral("New Password"));
    // A question mark stands in for a service that has no name yet.
    EXPECT_EQ(widget<ServiceIconView>("icon")->service(), QStringLiteral("?"));
    EXPECT_FALSE(button("save")->isEnabled());
    EXPECT_EQ(text("validation"), QStringLiteral("Service, username and password are required."));
    EXPECT_EQ(text("websiteHint"), QStringLiteral("Password AutoFill offers this login on this website."));
    EXPECT_EQ(colour("websiteHint"), Palette::secondary());
    EXPECT_EQ(field("website")->placeholderText(), QStringLiteral("example.com"));
    EXPECT_FALSE(shown("strength"));
    EXPECT_FALSE(shown("error"));
    // Searched for directly, since widget() would report the absence as a failure. With nothing
    // unreadable the notice does not exist at all, rather than being hidden.
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("unreadable")));
    EXPECT_TRUE(shown("addTOTP"));
    EXPECT_FALSE(shown("totpStatus"));

    // The website stays empty here, and Save still becomes available: a website is optional, but
    // one that is entered has to be valid.
    fillRequired();
    EXPECT_EQ(model->service(), QStringLiteral("Mail")) << "typing reaches the model";
    EXPECT_EQ(widget<ServiceIconView>("icon")->service(), QStringLiteral("Mail"));
    EXPECT_TRUE(button("save")->isEnabled());
    EXPECT_EQ(text("validation"), QString());

    // Only the website holds it back now, and the footer says so.
    type(field("website"), QStringLiteral("not a website"));
    EXPECT_FALSE(button("save")->isEnabled());
    EXPECT_EQ(text("validation"), QStringLiteral("Enter a website such as example.com."));
}

TEST_F(PasswordEditorSheetTest, EditingWithoutAServiceOrWithABadWebsiteCannotBeSaved)
{
    open(add({ QStringLiteral("Mail") }));
    EXPECT_EQ(text("title"), QStringLiteral("Edit Password"));
    EXPECT_EQ(field("service")->text(), QStringLiteral("Mail"));
    // Checked before any edit, so that the disabled states below can be put down to the edits.
    ASSERT_TRUE(button("save")->isEnabled());

    clear(field("service"));
    EXPECT_EQ(model->service(), QString());
    EXPECT_EQ(widget<ServiceIconView>("icon")->service(), QStringLiteral("?"));
    EXPECT_FALSE(button("save")->isEnabled());
    EXPECT_EQ(text("validation"), QString()) << "an existing login never shows the required-fields text";

    // The service goes back first, which leaves the website as the one reason for Save to be
    // disabled.
    type(field("service"), QStringLiteral("Mail"));
    type(field("website"), QStringLiteral("not a website"));
    EXPECT_EQ(model->website(), QStringLiteral("not a website"));
    // The hint line does double duty: it explains AutoFill while the website is acceptable and
    // turns into the error, in the danger colour, when it is not.
    EXPECT_EQ(text("websiteHint"), QStringLiteral("Enter a website such as example.com."));
    EXPECT_EQ(colour("websiteHint"), Palette::danger());
    EXPECT_FALSE(button("save")->isEnabled());

    // Without clearing, the new address would be appended to the bad one and the field would stay
    // invalid.
    clear(field("website"));
    type(field("website"), QStringLiteral("mail.example.com"));
    EXPECT_EQ(colour("websiteHint"), Palette::secondary());
    EXPECT_TRUE(button("save")->isEnabled());
}

TEST_F(PasswordEditorSheetTest, TheServiceMenuSetsTheCatalogueEntryAndThePlaceholderFollows)
{
    open();
    // Puts text in the field beforehand, so the first menu choice has to replace it and not add to
    // it.
    type(field("service"), QStringLiteral("typed"));
    QMenu* menu = widget<QToolButton>("serviceMenu")->menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(widget<QToolButton>("serviceMenu")->accessibleName(), QStringLiteral("Choose a service"));
    // Matches the visible title exactly and triggers the action without popping the menu up. A
    // failed ASSERT leaves this lambda only, so the loop still runs its own checks for that case.
    const auto choose = [&](const QString& title) {
        const QList<QAction*> actions = menu->actions();
        const auto found
            = std::find_if(actions.begin(), actions.end(), [&](QAction* action) { return action->text() == title; });
        ASSERT_NE(found, actions.end()) << title.toStdString();
        (*found)->trigger();
    };
    // The three cases are a title whose display form differs from the stored entry, an entry that
    // is already a domain name, and an entry with no site of its own, which falls back to the
    // example.com of an empty form.
    const struct
    {
        QString title;
        QString entry;
        QString placeholder;
    } cases[] = {
        // Shown in the display form, stored as the catalogue writes it.
        { QStringLiteral("EBay"), QStringLiteral("eBay"), QStringLiteral("ebay.com") },
        { QStringLiteral("Booking.com"), QStringLiteral("Booking.com"), QStringLiteral("booking.com") },
        { QStringLiteral("Amazon Web Services"), QStringLiteral("Amazon Web Services"), QStringLiteral("example.com") },
    };
    for (const auto& c : cases) {
        choose(c.title);
        EXPECT_EQ(model->service(), c.entry);
        EXPECT_EQ(field("service")->text(), c.entry);
        EXPECT_EQ(field("website")->placeholderText(), c.placeholder) << c.entry.toStdString();
    }
    clear(field("service"));
    // Lower case is enough to find the site, although the display form is written "GitHub".
    type(field("service"), QStringLiteral("github"));
    EXPECT_EQ(field("website")->placeholderText(), QStringLiteral("github.com")) << "typing moves it too";
}

TEST_F(PasswordEditorSheetTest, GenerateFillsSixteenCharactersInClear)
{
    open();
    // Taken while the strength caption is hidden; the sheet has to grow beyond this height and
    // later return to exactly it.
    const int height = sheet->height();
    SecretLineEdit* password = widget<SecretLineEdit>("password");
    ASSERT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(widget<IconButton>("passwordVisibility")->title(), QStringLiteral("Show Password"));

    // One click does two things: it fills in a password and reveals it, so the user can see what
    // was generated.
    QTest::mouseClick(button("generate"), Qt::LeftButton);
    const QString first = model->password();
    EXPECT_EQ(first.size(), 16);
    EXPECT_EQ(password->text(), first);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(widget<IconButton>("passwordVisibility")->title(), QStringLiteral("Hide Password"));
    EXPECT_EQ(widget<IconButton>("passwordVisibility")->systemImage(), QStringLiteral("eye.slash"));
    EXPECT_TRUE(shown("strength"));
    EXPECT_TRUE(text("strengthText").endsWith(QStringLiteral(" · 16 characters")))
        << text("strengthText").toStdString();
    EXPECT_GT(sheet->height(), height) << "the caption makes room for itself";

    // The password is already in clear at this point, so a Generate that toggled visibility
    // instead of switching it on would hide it here.
    QTest::mouseClick(button("generate"), Qt::LeftButton);
    EXPECT_NE(model->password(), first);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal) << "a second Generate keeps it shown";

    // The button flips the flag in the model, and the field's echo mode follows from there.
    QTest::mouseClick(widget<IconButton>("passwordVisibility"), Qt::LeftButton);
    EXPECT_FALSE(model->isPasswordVisible());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // Clearing by keyboard shows that the caption depends on there being a password, not on how it
    // came about or whether it is visible.
    clear(password);
    EXPECT_FALSE(shown("strength"));
    EXPECT_EQ(sheet->height(), height) << "and gives it back";
}

TEST_F(PasswordEditorSheetTest, TheStrengthCaptionRatesAndCountsWhatTheReaderSees)
{
    open();
    // The second password is two code units, a letter and a combining accent, but one character to
    // the reader, so the caption has to say 1. The bar column counts quarters of the full bar:
    // "Fair" is 2, which is 0.5.
    const struct
    {
        QString password;
        QString caption;
        int bar;
        QColor tint;
    } cases[] = {
        { QStringLiteral("a"), QStringLiteral("Weak · 1 characters"), 1, Palette::warning() },
        { QStringLiteral("e\u0301"), QStringLiteral("Weak · 1 characters"), 1, Palette::warning() },
        { QStringLiteral("abcdefgh"), QStringLiteral("Fair · 8 characters"), 2, Palette::warning() },
        { QStringLiteral("Abcdefgh1234"), QStringLiteral("Good · 12 characters"), 3, Palette::interfaceAccent() },
        { QStringLiteral("Abcdefgh1234!xyz"), QStringLiteral("Strong · 16 characters"), 4, Palette::interfaceAccent() },
    };
    QProgressBar* bar = widget<QProgressBar>("strengthBar");
    EXPECT_EQ(bar->width(), 120);
    for (const auto& c : cases) {
        // Set through the model, which replaces the whole value, so no case has to clear the one
        // before it.
        model->setPassword(c.password);
        EXPECT_TRUE(shown("strength"));
        EXPECT_EQ(text("strengthText"), c.caption);
        // Comparing fractions keeps the test independent of the bar's maximum. Quarters are exact
        // in a double, so plain equality works: level 3 gives 0.75.
        EXPECT_EQ(double(bar->value()) / bar->maximum(), c.bar * 0.25) << c.caption.toStdString();
        EXPECT_EQ(bar->palette().color(QPalette::Highlight), c.tint) << c.caption.toStdString();
    }
}

TEST_F(PasswordEditorSheetTest, TheModelsChangesReachTheFieldsWithoutMovingTheCursor)
{
    open(add({ QStringLiteral("Mail"), QStringLiteral("alice") }));
    QLineEdit* username = field("username");
    username->setCursorPosition(2);
    // Typing x at position 2 of "alice" gives "alxice" with the cursor at 3. If the model's answer
    // to the keystroke set the field's text again, the cursor would jump to the end, at 6.
    type(username, QStringLiteral("x"));
    EXPECT_EQ(model->username(), QStringLiteral("alxice"));
    EXPECT_EQ(username->cursorPosition(), 3);

    // A change to another value refreshes the form too, and must leave the cursor in the username
    // alone.
    model->setNickname(QStringLiteral("work"));
    EXPECT_EQ(field("nickname")->text(), QStringLiteral("work"));
    EXPECT_EQ(username->cursorPosition(), 3);

    auto* note = widget<QPlainTextEdit>("note");
    // The note takes values from the model at once, even though its own keystrokes are held back
    // until Save.
    model->setNote(QStringLiteral("from the model"));
    EXPECT_EQ(note->toPlainText(), QStringLiteral("from the model"));
}

TEST_F(PasswordEditorSheetTest, TheNoteReachesTheModelOnSaveAndALongPasteIsRefused)
{
    open();
    fillRequired();
    auto* note = widget<QPlainTextEdit>("note");
    // Keystrokes in the note hand the model nothing, and so refresh nothing.
    QSignalSpy changes(model.get(), &PasswordEditorViewModel::changed);
    QTest::keyClicks(note, QStringLiteral("Recovery codes"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(model->note(), QString());

    // Up to what a note holds, a paste goes in; past it, nothing does, and the sheet says why.
    QString codes(PasswordEditorSheet::maxNoteLength - note->toPlainText().size(), u'7');
    // "Recovery codes" is 14 characters, so this text fills the note to exactly its limit. It
    // checks that the limit itself is still allowed.
    QGuiApplication::clipboard()->setText(codes);
    // Pasting at the end keeps the typed words in front, the order the stored note is compared
    // with below.
    note->moveCursor(QTextCursor::End);
    note->paste();
    EXPECT_EQ(note->toPlainText().size(), PasswordEditorSheet::maxNoteLength);
    EXPECT_FALSE(shown("error"));
    // One character is the smallest paste that goes over the limit.
    QGuiApplication::clipboard()->setText(QStringLiteral("8"));
    note->paste();
    EXPECT_EQ(note->toPlainText().size(), PasswordEditorSheet::maxNoteLength) << "refused whole";
    EXPECT_TRUE(shown("error"));
    // The number is formatted by the locale, as the sheet does it, so the expected text holds
    // whatever digit grouping the test machine uses.
    EXPECT_EQ(text("error"),
              QStringLiteral("This text is too long to paste here. This field holds at most %1 characters.")
                  .arg(QLocale().toString(PasswordEditorSheet::maxNoteLength)));

    // Forgotten with the next edit.
    QTest::keyClick(note, Qt::Key_Backspace);
    EXPECT_FALSE(shown("error"));
    // Puts back the digit that Backspace removed, so the note is full again and equals the typed
    // words plus all of the pasted text.
    QTest::keyClicks(note, QStringLiteral("7"));

    // This is the moment the note's text passes from the widget to the model, to be sealed with
    // the other fields.
    button("save")->click();
    const auto logins = context().fetch<PassItem>();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(opened(logins.front()->encryptedNote), QStringLiteral("Recovery codes") + codes);
}

TEST_F(PasswordEditorSheetTest, GroupsAreOfferedByOrderAndOtherStoresNone)
{
    // Work is created first but has the higher order, so a list in order of creation would come
    // out differently from the one expected below.
    const auto work = addGroup(QStringLiteral("Work"), 1);
    const auto home = addGroup(QStringLiteral("Home"), 0);
    const auto item = add({ .service = QStringLiteral("Mail"), .group = work });
    open(item);
    QComboBox* group = widget<QComboBox>("group");
    ASSERT_EQ(group->count(), 3);
    EXPECT_EQ(group->itemText(0), QStringLiteral("Other"));
    EXPECT_EQ(group->itemText(1), QStringLiteral("Home"));
    EXPECT_EQ(group->itemText(2), QStringLiteral("Work"));
    EXPECT_EQ(group->currentIndex(), 2);

    // The arrow key moves the selection of the closed box: from index 2, Work, to 1, Home, and
    // then to 0. "Other" is not a group, so the model holds no id for it.
    QTest::keyClick(group, Qt::Key_Up);
    EXPECT_EQ(model->groupID(), home->id);
    QTest::keyClick(group, Qt::Key_Up);
    EXPECT_EQ(group->currentText(), QStringLiteral("Other"));
    EXPECT_EQ(model->groupID(), std::nullopt);

    sheet->save();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(item->group);
    // Rollback discards what has not been saved. Had the removal still been pending, the item
    // would have its Work group back here.
    context().rollback();
    EXPECT_FALSE(item->group) << "stored, not only changed in memory";
}

TEST_F(PasswordEditorSheetTest, RemovingTheCodeThenCancellingLeavesTheStoredLoginAsItWas)
{
    const auto item = add({ .service = QStringLiteral("Mail"), .totpURI = editorTOTPURI });
    // Taken before the sheet opens, so the comparison at the end also catches a write made by
    // merely opening it.
    const std::string before = StoreSnapshot::rows(*container);
    open(item);
    ASSERT_TRUE(shown("totpStatus"));
    EXPECT_EQ(text("totpName"), QStringLiteral("ACME · alice"));

    // Removing the code changes the model alone; the stored login keeps its code until Save.
    QTest::mouseClick(button("removeTOTP"), Qt::LeftButton);
    EXPECT_FALSE(model->totpAccount());
    EXPECT_FALSE(shown("totpStatus"));
    EXPECT_TRUE(shown("addTOTP"));

    // The spy has to exist before the click, because finished is emitted while the click is
    // handled. Its argument is the dialog's result code.
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    QTest::mouseClick(button("cancel"), Qt::LeftButton);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), QDialog::Rejected);
    EXPECT_FALSE(sheet->isVisible());
    // Two separate checks: nothing is left pending in the context, where a later save would pick
    // it up, and nothing has reached the stored rows.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(StoreSnapshot::rows(*container), before);
}

TEST_F(PasswordEditorSheetTest, ReturnSavesOnlyWhileSaveIsEnabledAndEscapeCancels)
{
    open();
    QTest::keyClick(field("username"), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible()) << "Return is inert while Save is disabled";
    EXPECT_EQ(storedLogins(), 0u);

    // The form is made valid before Escape, so that Save would have been possible and the empty
    // store is due to the cancelling.
    fillRequired();
    QTest::keyClick(field("username"), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(storedLogins(), 0u);

    // Starts again with a fresh model and sheet, since the cancelled ones are closed and still
    // hold the typed values.
    open();
    fillRequired();
    QTest::keyClick(field("password"), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    ASSERT_EQ(storedLogins(), 1u);
    EXPECT_EQ(opened(context().fetch<PassItem>()[0]->encryptedUsername), QStringLiteral("alice"));
}

TEST_F(PasswordEditorSheetTest, AFailedSaveKeepsTheSheetOpenWithTheReason)
{
    open();
    fillRequired();
    // Makes the store refuse writes of logins, so the save fails after the form has passed its own
    // checks.
    StoreSnapshot::failWritesTo(*container, "PassItem");
    QTest::mouseClick(button("save"), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(shown("error"));
    EXPECT_TRUE(text("error").startsWith(QStringLiteral("Failed to save item: "))) << text("error").toStdString();
    EXPECT_EQ(colour("error"), Palette::danger());
    EXPECT_EQ(field("username")->text(), QStringLiteral("alice")) << "every field stays as typed";

    StoreSnapshot::allowWritesTo(*container, "PassItem");
    // The same sheet is saved again without retyping anything, which works because the failure
    // left the form as it was.
    QTest::mouseClick(button("save"), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(model->errorMessage());
    // Exactly one login: the failed attempt left nothing in the context that this save would have
    // stored as well.
    EXPECT_EQ(storedLogins(), 1u);
}

TEST_F(PasswordEditorSheetTest, TheTwoFactorSetupStartsFromTheFormAndItsCodeWaitsForSave)
{
    open();
    // The name contains a known service without being equal to it, and the setup is still offered
    // that service's display form as issuer.
    type(field("service"), QStringLiteral("my github"));
    type(field("username"), QStringLiteral("alice"));
    QTest::mouseClick(button("addTOTP"), Qt::LeftButton);
    EXPECT_TRUE(model->isTOTPSetupPresented());
    TOTPSetupSheet* setup = sheet->totpSetupSheet();
    ASSERT_TRUE(setup);
    EXPECT_TRUE(setup->isVisible());
    EXPECT_EQ(setup->windowModality(), Qt::WindowModal);
    EXPECT_EQ(setup->viewModel().issuer(), QStringLiteral("GitHub")) << "the service's display form";
    EXPECT_EQ(setup->viewModel().account(), QStringLiteral("alice"));

    setup->viewModel().setMethod(TOTPSetupViewModel::Method::link);
    // The link goes through the setup's own model. addCode() then hands the parsed account to the
    // editor's model and closes the setup.
    setup->viewModel().setLink(editorTOTPURI);
    setup->addCode();
    EXPECT_FALSE(model->isTOTPSetupPresented());
    EXPECT_FALSE(sheet->totpSetupSheet());
    ASSERT_TRUE(model->totpAccount());
    EXPECT_TRUE(shown("totpStatus"));
    EXPECT_EQ(text("totpName"), QStringLiteral("ACME · alice"));
    EXPECT_EQ(storedLogins(), 0u) << "nothing is stored before Save";

    // Starts from a valid account and empties just the two names, so the secret is still there and
    // the label needs its fallback text.
    TOTPAccount unnamed = TOTPAccount::parse(editorTOTPURI);
    unnamed.issuer.clear();
    unnamed.account.clear();
    model->setTOTPAccount(unnamed);
    EXPECT_EQ(text("totpName"), QStringLiteral("Code set up"));

    // An empty form suggests nothing; the model's flag closes the setup as well as opening it.
    open();
    model->setTOTPSetupPresented(true);
    setup = sheet->totpSetupSheet();
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->viewModel().issuer(), QString());
    EXPECT_EQ(setup->viewModel().account(), QString());
    model->setTOTPSetupPresented(false);
    EXPECT_FALSE(sheet->totpSetupSheet());
    EXPECT_FALSE(model->totpAccount());
}

TEST_F(PasswordEditorSheetTest, FieldsThatDidNotOpenAreNamedAboveTheForm)
{
    const auto item = add({ QStringLiteral("Mail") });
    // Sealed under a random key that is not the vault's, so the value is present but cannot be
    // opened, which is different from an empty field.
    item->encryptedPassword = encryptData("stored", SymmetricKey::random());
    item->encryptedNote = encryptData("stored", SymmetricKey::random());
    context().save();
    open(item);
    ASSERT_TRUE(shown("unreadable"));
    // Collects the text of each label inside the notice, so the check does not depend on which of
    // them carries the sentence. The lambda is called on the spot so that the list can be const.
    const QStringList texts = [&] {
        QStringList all;
        for (QLabel* label : widget("unreadable")->findChildren<QLabel*>())
            all << label->text();
        return all;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Some stored fields could not be opened: Password, Note. They stay as they are unless you fill them in.")))
        << texts.join(u'|').toStdString();
}

// Another program reads X11's primary selection at will: a password shown in clear must not reach
// it when selected. The offscreen platform has no primary selection; test_app_x11 checks the field
// against a real X server.
TEST_F(PasswordEditorSheetTest, AShownPasswordIsASecretField)
{
    open();
    model->setPassword(QStringLiteral("correcthorse"));
    model->setPasswordVisible(true);
    // field() is satisfied with any line edit, so this cast is what proves the field is of the
    // secret kind.
    EXPECT_TRUE(qobject_cast<SecretLineEdit*>(field("password")));
    EXPECT_EQ(field("password")->echoMode(), QLineEdit::Normal);
}
