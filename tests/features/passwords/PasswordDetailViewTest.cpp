/*
 * Checks the password detail view through its accessors and its effects on the store, the fake
 * pasteboard, the toasts and the view model. The fixture builds the services and the view on top
 * of the password store fixture, then ties the store's save signal to the view's refresh. A test
 * therefore adds a record, hands it to setItem(), and can later change the record and save it
 * without handing it over again. Actions are driven by clicks and triggers, after which both the
 * widgets and the stored record are read back. Time comes from a process-wide clock that a test
 * pins where the code or its countdown matters.
 */
#include "features/passwords/PasswordDetailView.h"

#include "app/codes/CountdownRing.h"
#include "app/codes/TOTPCodeText.h"
#include "app/codes/TOTPLiveCode.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/IconButton.h"
#include "app/kit/Palette.h"
#include "app/kit/ServiceIconView.h"
#include "app/layout/DetailCard.h"
#include "app/layout/DetailRow.h"
#include "app/layout/SectionLabel.h"
#include "app/layout/TrashedItemBanner.h"
#include "common/DateStyle.h"
#include "features/passwords/PasswordsViewModel.h"
#include "features/passwords/TOTPSetupSheet.h"
#include "features/passwords/TOTPSetupViewModel.h"
#include "support/FakeAppLayers.h"
#include "support/PasswordStore.h"

#include <QAction>
#include <QFontDatabase>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The two links differ in issuer, account and secret, so a replaced code can be told from the old
// one by its display name: "ACME · alice" against "Other · bob".
const QString acmeURI = QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME");
const QString otherURI = QStringLiteral("otpauth://totp/Other:bob?secret=GEZDGNBVGY3TQOJQ&issuer=Other");

// Holds the shared clock at a chosen moment for the length of a scope. The fixed time is global,
// so the guard has to be a named local that outlives each reading the test depends on; a temporary
// would release the clock at once.
struct PinnedClock
{
    explicit PinnedClock(double unixSeconds) { set(unixSeconds); }
    // Going back to an empty fixed time on scope exit keeps a pinned moment from leaking into the
    // next test, even when an ASSERT leaves the test early.
    ~PinnedClock() { Clock::setFixedNow(std::nullopt); }
    void set(double unixSeconds) { Clock::setFixedNow(Timestamp::fromUnixSeconds(unixSeconds)); }
};

class PasswordDetailViewTest : public PasswordStoreTest
{
protected:
    // The base fixture goes first because the view is built on its context(). The services come
    // next, since the view's constructor takes them too. The colour scheme is fixed before the
    // view exists, so colour checks do not depend on the desktop's setting.
    void SetUp() override
    {
        PasswordStoreTest::SetUp();
        Appearance::shared().setColorSchemeOverride(ColorScheme::light);
        services = layers.makeServices();
        view = std::make_unique<PasswordDetailView>(*services, context(), viewModel);
        // As the passwords screen does after every save.
        QObject::connect(&context(), &ModelContext::didSave, view.get(), &PasswordDetailView::refresh);
        view->resize(640, 900);
        view->show();
    }
    // Tears down in the reverse order of SetUp(): the view goes before the services and the store
    // it was built with. Left to the member destructors, the view would outlive the base fixture's
    // TearDown().
    void TearDown() override
    {
        view.reset();
        services.reset();
        PasswordStoreTest::TearDown();
    }

    // Asks whether the widget would be visible if the view were, so the answer depends on what the
    // view has hidden and not on whether the window system has already put the window on screen.
    bool shown(const QWidget* widget) const { return widget->isVisibleTo(view.get()); }

    // The label's text as read, without the invisible marks that let a long password wrap.
    static QString readable(const QLabel* label) { return label->text().remove(QChar(0x200B)); }

    // Keeps "no code stored" apart from a stored one: the result is nullopt when the field is
    // unset, and otherwise the decrypted link.
    std::optional<QString> storedTOTP(const PassItem& item) const
    {
        return item.encryptedTOTPURI ? std::optional(opened(item.encryptedTOTPURI)) : std::nullopt;
    }

    // Declared before the services made from it, so it is destroyed after them. Tests read its
    // pasteboard to see what a copy really delivered.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services;
    PasswordsViewModel viewModel;
    std::unique_ptr<PasswordDetailView> view;
};

} // namespace

TEST_F(PasswordDetailViewTest, UsernameShowsADashWhenEmptyAndCopiesUnderTheServiceName)
{
    view->setItem(add({ .service = QStringLiteral("Zephyr Forum"), .username = QString() }));
    EXPECT_EQ(view->usernameLabel()->text(), QStringLiteral("—"));
    EXPECT_FALSE(shown(view->copyUsernameButton()));

    view->setItem(add({ .service = QStringLiteral("Zephyr Forum"), .username = QStringLiteral("alice") }));
    EXPECT_EQ(view->usernameLabel()->text(), QStringLiteral("alice"));
    ASSERT_TRUE(shown(view->copyUsernameButton()));
    EXPECT_EQ(view->copyUsernameButton()->title(), QStringLiteral("Copy Username"));
    view->copyUsernameButton()->click();
    EXPECT_EQ(layers.pasteboard.contents, QStringLiteral("alice"));
    EXPECT_TRUE(layers.pasteboard.concealed);
    // Exactly one entry shows that displaying two records recorded nothing by itself; only the
    // click did.
    ASSERT_EQ(services->clipboard().recentCopies().size(), 1);
    EXPECT_EQ(services->clipboard().recentCopies()[0].label, QStringLiteral("Zephyr Forum · Username"));
    ASSERT_TRUE(services->toasts().current());
    // Only the beginning is compared, which leaves the rest of the message free to change.
    EXPECT_TRUE(services->toasts().current()->message.startsWith(QStringLiteral("Username copied")))
        << services->toasts().current()->message.toStdString();

    // The password is copied as stored whether it is shown or not, an empty one included.
    view->setItem(add({ .service = QStringLiteral("Zephyr Forum"), .password = QString() }));
    view->copyPasswordButton()->click();
    EXPECT_EQ(layers.pasteboard.contents, QString());
    // The newest copy stands first: the username copied earlier has moved down from index 0.
    EXPECT_EQ(services->clipboard().recentCopies()[0].label, QStringLiteral("Zephyr Forum · Password"));
}

// The bullet count is the number of perceived characters held between 8 and 16. Passwords of 0, 5
// and 8 characters all give 8 bullets, 12 gives 12, and 30 gives 16, so neither a very short nor a
// very long password shows its real length. The last two cases tell the ways of counting apart:
// ten accented letters are 20 code units and nine flags are 36, and counting units would give 16
// bullets for both.
TEST_F(PasswordDetailViewTest, HiddenPasswordsShowEightToSixteenBulletsByPerceivedCharacters)
{
    const struct
    {
        QString password;
        qsizetype bullets;
    } cases[] = {
        { QString(), 8 },
        { QStringLiteral("abcde"), 8 },
        { QStringLiteral("abcdefgh"), 8 },
        { QStringLiteral("abcdefghijkl"), 12 },
        { QString(30, u'x'), 16 },
        // Ten characters written with a combining accent each: 20 code units.
        { QStringLiteral("e\u0301").repeated(10), 10 },
        // Nine flags: 36 code units.
        { QStringLiteral("🇫🇷").repeated(9), 9 },
    };
    // The password is printed on failure because it is what identifies the failing case.
    for (const auto& c : cases) {
        view->setItem(add({ .service = QStringLiteral("Forum"), .password = c.password }));
        EXPECT_EQ(view->passwordLabel()->text(), QString(c.bullets, QChar(0x2022))) << c.password.toStdString();
    }
}

TEST_F(PasswordDetailViewTest, RevealShowsThePasswordMonospacedUntilAnotherRecordIsShown)
{
    const QString password = QStringLiteral("correct horse battery");
    const auto first = add({ .service = QStringLiteral("Forum"), .password = password });
    view->setItem(first);
    EXPECT_EQ(view->revealButton()->title(), QStringLiteral("Show Password"));
    EXPECT_EQ(view->revealButton()->systemImage(), QStringLiteral("eye"));

    view->revealButton()->click();
    EXPECT_TRUE(view->isPasswordVisible());
    EXPECT_EQ(readable(view->passwordLabel()), password);
    EXPECT_EQ(view->passwordLabel()->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_EQ(view->revealButton()->title(), QStringLiteral("Hide Password"));
    EXPECT_EQ(view->revealButton()->systemImage(), QStringLiteral("eye.slash"));

    // A save of the same record keeps it shown.
    first->encryptedNote = encryptString(QStringLiteral("changed"));
    // The save already refreshes the view through didSave, and the next line sets the same record
    // again. Both paths have to leave the password revealed; only a different record hides it.
    context().save();
    view->setItem(first);
    EXPECT_TRUE(view->isPasswordVisible());

    view->setItem(add({ .service = QStringLiteral("Mail"), .password = QStringLiteral("other") }));
    EXPECT_FALSE(view->isPasswordVisible());
    // "other" has five characters, so the hidden form is the minimum of eight bullets.
    EXPECT_EQ(view->passwordLabel()->text(), QString(8, QChar(0x2022)));
    EXPECT_EQ(view->revealButton()->title(), QStringLiteral("Show Password"));
    EXPECT_NE(view->passwordLabel()->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

// A mouse selection on X11 lands in the primary selection, which no clipboard clear reaches.
TEST_F(PasswordDetailViewTest, NeitherThePasswordNorTheCodeCanBeSelected)
{
    // The view and the test each work out the code from the current time. With the clock held
    // still both land in the same period, and the comparison below cannot fail because a period
    // ended in between.
    const PinnedClock clock(1000);
    const QString password = QStringLiteral("hunter2-hunter2");
    const auto item = add({ .service = QStringLiteral("Forum"),
                            .username = QStringLiteral("alice"),
                            .password = password,
                            .totpURI = acmeURI });
    item->encryptedNote = encryptString(QStringLiteral("a note"));
    context().save();
    view->setItem(item);
    // The password has to be revealed first. While hidden, its label holds bullets, and the search
    // below would not find it.
    view->togglePasswordVisible();
    const QString code = TOTPLiveCode::at(TOTPAccount::parse(acmeURI), Clock::now()).code;
    ASSERT_EQ(view->codeText()->code(), code);

    // Counting the matches keeps the loop from passing merely because no label held a secret.
    int secretLabels = 0;
    for (const QLabel* label : view->findChildren<QLabel*>()) {
        const QString text = readable(label);
        // The code is looked for both as plain digits and in its grouped display form, since a
        // label could hold either.
        if (text.contains(password) || text.contains(code) || text.contains(TOTPCodeText::groupedText(code))) {
            ++secretLabels;
            EXPECT_FALSE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << text.toStdString();
        }
    }
    EXPECT_EQ(secretLabels, 1) << "the password label; the code is painted";
    // The username and the note stay selectable, which shows that the restriction is aimed at the
    // secrets and is not a setting for the whole view.
    EXPECT_TRUE(view->usernameLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(view->noteLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(PasswordDetailViewTest, HeaderAndRowsFollowTheGroupAndNickname)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    const auto grouped
        = add({ .service = QStringLiteral("zephyr forum"), .nickname = QStringLiteral("Personal"), .group = work });
    view->setItem(grouped);
    // The title goes through the view model's display form of the service, while the icon is given
    // the name exactly as stored.
    EXPECT_EQ(view->titleLabel()->accessibleName(), viewModel.displayService(*grouped));
    EXPECT_EQ(view->icon()->service(), QStringLiteral("zephyr forum"));
    EXPECT_TRUE(shown(view->subtitleLabel()));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("Work · Personal"));
    EXPECT_TRUE(shown(view->nicknameRow()));
    EXPECT_EQ(view->nicknameLabel()->text(), QStringLiteral("Personal"));
    EXPECT_EQ(view->groupLabel()->text(), QStringLiteral("Work"));

    // With neither group nor nickname the subtitle and the nickname row disappear, but the group
    // label stays and falls back to "Other".
    view->setItem(add({ .service = QStringLiteral("Forum") }));
    EXPECT_FALSE(shown(view->subtitleLabel()));
    EXPECT_FALSE(shown(view->nicknameRow()));
    EXPECT_EQ(view->groupLabel()->text(), QStringLiteral("Other"));

    // Markup in a record is text.
    view->setItem(add({ .service = QStringLiteral("<b>Bold</b>") }));
    // In plain text format the label shows the tags literally instead of rendering them.
    EXPECT_EQ(view->titleLabel()->textFormat(), Qt::PlainText);
}

TEST_F(PasswordDetailViewTest, AutoFillWebsiteRowShowsOnlyWhileAutoFillIsOn)
{
    const auto overridden = add({ .service = QStringLiteral("Bank") });
    // The override is keyed by the record's id, so the record has to be added before it can be
    // set.
    ASSERT_TRUE(AutoFillSync::shared().setDomainOverride(QStringLiteral("bank.example"), overridden->id));
    const auto derived = add({ .service = QStringLiteral("shop.example.com") });
    const auto none = add({ .service = QStringLiteral("Zephyr Forum") });

    view->setItem(overridden);
    // The record already has a website here, so the row is hidden only because AutoFill is off.
    EXPECT_FALSE(shown(view->autoFillRow()));

    AutoFillSync::shared().enable();
    ASSERT_TRUE(AutoFillSync::shared().isEnabled());
    EXPECT_TRUE(shown(view->autoFillRow())) << "the row follows the switch without a save";
    // One record for each source of the website: an override set by hand, a service name that is
    // itself a domain, and a name that yields no domain and so gets the hint.
    const struct
    {
        std::shared_ptr<PassItem> item;
        QString shown;
    } cases[] = {
        { overridden, QStringLiteral("bank.example") },
        { derived, QStringLiteral("shop.example.com") },
        { none, QStringLiteral("None — add one in Edit") },
    };
    for (const auto& c : cases) {
        view->setItem(c.item);
        EXPECT_EQ(view->autoFillLabel()->text(), c.shown);
    }
    EXPECT_EQ(view->autoFillRow()->label()->text(), QStringLiteral("AutoFill Website"));
}

TEST_F(PasswordDetailViewTest, RecentlyDeletedRecordShowsTheBannerAndKeepsItsCodeWithoutOptions)
{
    const auto trashed = add({ .service = QStringLiteral("Forum"), .deletedAt = Clock::now(), .totpURI = acmeURI });
    view->setItem(trashed);
    ASSERT_TRUE(shown(view->banner()));
    EXPECT_EQ(view->banner()->deletedAt(), trashed->deletedAt);
    EXPECT_TRUE(shown(view->codeCard()));
    // Being in the trash does not stop the code: it keeps ticking and can be copied. Only the
    // actions that would change it are withheld.
    EXPECT_TRUE(view->liveCode() && view->liveCode()->isTicking());
    EXPECT_FALSE(view->codeText()->code().isEmpty());
    EXPECT_TRUE(shown(view->copyCodeButton()));
    EXPECT_FALSE(shown(view->codeOptionsButton()));
    EXPECT_FALSE(shown(view->addCodeButton()));
    // Its account card works as for any record.
    view->revealButton()->click();
    // "secret" is the password add() fills in when a test names none.
    EXPECT_EQ(readable(view->passwordLabel()), QStringLiteral("secret"));

    // Restoring clears the deletion date and saves by itself, hence no pending changes. The view
    // then drops the banner and brings back the code options without another setItem().
    view->banner()->restoreButton()->click();
    EXPECT_FALSE(trashed->deletedAt);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(shown(view->banner()));
    EXPECT_TRUE(shown(view->codeOptionsButton()));

    const auto withoutCode = add({ .service = QStringLiteral("Mail"), .deletedAt = Clock::now() });
    view->setItem(withoutCode);
    EXPECT_FALSE(shown(view->codeCard()));
    EXPECT_FALSE(shown(view->addCodeButton()));
    // The record is selected first so that the check at the end means something: deleting it for
    // good must also clear the selection that pointed to it.
    viewModel.setSelectedID(withoutCode->id);
    view->banner()->deleteButton()->click();
    const auto left = context().fetch<PassItem>();
    EXPECT_EQ(std::count(left.begin(), left.end(), withoutCode), 0);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(viewModel.selectedID());
}

TEST_F(PasswordDetailViewTest, RemovingTheCodeSavesAtOnceAndOffersToAddOne)
{
    const auto item = add({ .service = QStringLiteral("Forum"), .totpURI = acmeURI });
    view->setItem(item);
    ASSERT_TRUE(shown(view->codeCard()));
    EXPECT_EQ(view->codeNameLabel()->text(), QStringLiteral("ACME · alice"));
    EXPECT_EQ(view->removeCodeAction()->text(), QStringLiteral("Remove Two-Factor Code"));

    view->removeCodeAction()->trigger();
    EXPECT_FALSE(item->encryptedTOTPURI);
    // No pending changes means the removal was saved by the action itself and needs no later save
    // from the screen.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(shown(view->codeCard()));
    EXPECT_FALSE(view->liveCode());
    ASSERT_TRUE(shown(view->addCodeButton()));
    EXPECT_EQ(view->addCodeButton()->text(), QStringLiteral("Add Two-Factor Code…"));

    // A stored code that does not open counts as none: the record offers to add one.
    const auto unreadable = add({ .service = QStringLiteral("Mail") });
    // The field is set but cannot be decrypted, so the view must go by whether the code opens and
    // not by whether the field has a value.
    unreadable->encryptedTOTPURI = QByteArray(40, 'x');
    context().save();
    view->setItem(unreadable);
    EXPECT_FALSE(shown(view->codeCard()));
    EXPECT_TRUE(shown(view->addCodeButton()));
}

TEST_F(PasswordDetailViewTest, ReplacingOpensTheSetupPrefilledAndStoresOnlyAnAddedCode)
{
    const auto item = add({ .service = QStringLiteral("Zephyr Forum"),
                            .username = QStringLiteral("alice@example.com"),
                            .totpURI = acmeURI });
    view->setItem(item);
    EXPECT_EQ(view->replaceCodeAction()->text(), QStringLiteral("Replace Two-Factor Code…"));

    // Cancel keeps the old code and ends the setup.
    view->replaceCodeAction()->trigger();
    // The view model holds the record being set up, and the sheet exists only as long as that is
    // set. Cancelling, adding a code and clearing the record directly all end in the same state.
    EXPECT_EQ(viewModel.totpSetupItem(), item);
    ASSERT_TRUE(view->setupSheet());
    EXPECT_TRUE(view->setupSheet()->isVisible());
    EXPECT_EQ(view->setupSheet()->windowTitle(), QStringLiteral("Add Two-Factor Code"));
    // The sheet is filled from the record's own service and username, not from the old code, which
    // would have given "ACME" and "alice".
    EXPECT_EQ(view->setupSheet()->viewModel().issuer(), QStringLiteral("Zephyr Forum"));
    EXPECT_EQ(view->setupSheet()->viewModel().account(), QStringLiteral("alice@example.com"));
    view->setupSheet()->reject();
    EXPECT_FALSE(viewModel.totpSetupItem());
    EXPECT_EQ(storedTOTP(*item), acmeURI);

    // "Add Code" stores the new account at once.
    view->replaceCodeAction()->trigger();
    // The sheet is fetched again because the earlier one ended with the cancel; a pointer kept
    // from before must not be reused.
    ASSERT_TRUE(view->setupSheet());
    view->setupSheet()->viewModel().setMethod(TOTPSetupViewModel::Method::link);
    view->setupSheet()->viewModel().setLink(otherURI);
    view->setupSheet()->addCode();
    EXPECT_FALSE(viewModel.totpSetupItem());
    EXPECT_FALSE(view->setupSheet());
    EXPECT_FALSE(context().hasChanges());
    ASSERT_TRUE(item->encryptedTOTPURI);
    EXPECT_EQ(TOTPAccount::parse(opened(item->encryptedTOTPURI)).displayName(), QStringLiteral("Other · bob"));
    EXPECT_EQ(view->codeNameLabel()->text(), QStringLiteral("Other · bob"));

    // The add button of a record without a code opens the same sheet; clearing the setup closes it.
    const auto plain = add({ .service = QStringLiteral("Mail"), .username = QString() });
    view->setItem(plain);
    view->addCodeButton()->click();
    ASSERT_TRUE(view->setupSheet());
    EXPECT_EQ(view->setupSheet()->viewModel().account(), QString());
    // The link also works in the other direction: changing the view model alone, without touching
    // the sheet, closes it.
    viewModel.setTOTPSetupItem(nullptr);
    EXPECT_FALSE(view->setupSheet());
}

// The link names no period, so the usual 30 seconds apply and one period runs from 30 to 60. At 54
// there are 60 - 54 = 6 seconds left and the colour is normal; at 55 there are 5 and the warning
// begins. At 60 a new period starts with a new code and the normal colour.
TEST_F(PasswordDetailViewTest, TheCodeTurnsToTheWarningColourForItsLastFiveSeconds)
{
    PinnedClock clock(54);
    const TOTPAccount account = TOTPAccount::parse(acmeURI);
    view->setItem(add({ .service = QStringLiteral("Forum"), .totpURI = acmeURI }));
    ASSERT_TRUE(view->liveCode());
    EXPECT_EQ(view->countdownRing()->remaining(), 6);
    EXPECT_FALSE(view->codeText()->isExpiring());

    clock.set(55);
    // Ticking by hand makes the live code read the moved clock at once, so the test need not wait
    // for a timer.
    view->liveCode()->tick();
    EXPECT_EQ(view->countdownRing()->remaining(), 5);
    EXPECT_TRUE(view->codeText()->isExpiring());
    EXPECT_EQ(view->codeText()->colour(), Palette::warning());

    clock.set(60);
    view->liveCode()->tick();
    const QString next = TOTPLiveCode::at(account, Timestamp::fromUnixSeconds(60)).code;
    EXPECT_EQ(view->codeText()->code(), next);
    EXPECT_FALSE(view->codeText()->isExpiring());
    view->copyCodeButton()->click();
    // The pasteboard gets the bare code of the new period, without the grouping used for display.
    EXPECT_EQ(layers.pasteboard.contents, next);
    EXPECT_EQ(services->clipboard().recentCopies()[0].label, QStringLiteral("Forum · Code"));
}

TEST_F(PasswordDetailViewTest, NoteCardShowsForAnyNoteAndTheCreationDateAlways)
{
    const auto item = add({ .service = QStringLiteral("Forum") });
    view->setItem(item);
    EXPECT_FALSE(shown(view->noteCard()));
    // The moment is turned into local time before its date is taken. Near midnight the UTC date
    // could be a different day from the one shown.
    EXPECT_EQ(view->createdLabel()->text(),
              QStringLiteral("Created ") + DateStyle::abbreviated(item->createdAt.toDateTime().toLocalTime().date()));

    item->encryptedNote = encryptString(QStringLiteral("   "));
    context().save();
    // There is no setItem() after the save, so the card appears through the didSave refresh. A
    // note of three spaces counts as a note and is shown untrimmed.
    EXPECT_TRUE(shown(view->noteCard()));
    EXPECT_EQ(view->noteLabel()->text(), QStringLiteral("   "));
}

TEST_F(PasswordDetailViewTest, AnUnreadablePasswordIsNeverReportedAsCopied)
{
    const auto item = add({ .service = QStringLiteral("Forum"), .username = QStringLiteral("alice") });
    item->encryptedPassword = QByteArray(40, 'x');
    context().save();
    view->setItem(item);
    // An unreadable password looks like a short hidden one, so the label alone does not give the
    // failure away; the toast after a copy does.
    EXPECT_EQ(view->passwordLabel()->text(), QString(8, QChar(0x2022)));
    // Foreign content is placed on the pasteboard first, so that a failed copy can be seen to
    // leave it alone instead of clearing or replacing it.
    layers.pasteboard.otherApplicationCopies(QStringLiteral("theirs"));

    view->copyPasswordButton()->click();
    EXPECT_EQ(layers.pasteboard.contents, QStringLiteral("theirs"));
    EXPECT_TRUE(services->clipboard().recentCopies().isEmpty());
    ASSERT_TRUE(services->toasts().current());
    EXPECT_EQ(services->toasts().current()->message,
              QStringLiteral("Password could not be opened. Nothing was copied."));
}

TEST_F(PasswordDetailViewTest, TheColumnKeepsToTheLeadingEdgeAndSpacesTheSurfaces)
{
    // The window is made wider than the column's maximum, so the width limit takes effect and a
    // centred column would show up as a wrong left edge.
    view->resize(1400, 900);
    view->setItem(add({ .service = QStringLiteral("Forum"), .deletedAt = Clock::now(), .totpURI = acmeURI }));
    // Qt posts layout requests as events. They have to be handled before any geometry is read, or
    // the positions could be those from before the resize.
    QCoreApplication::processEvents();
    QWidget* page = view->widget();
    // Brings a part's visible surface into page coordinates, so that parts at different depths can
    // be compared. The surface rectangle is used because the widget around it may be larger. With
    // QRectF, right() and bottom() are the true edges, whereas QRect's lie one pixel short, so the
    // differences below are exact gaps.
    const auto surface = [&](const QWidget* part, const QRectF& inside) {
        return QRectF(part->mapTo(page, inside.topLeft().toPoint()), inside.size());
    };
    const QRectF banner = surface(view->banner(), view->banner()->surfaceRect());
    // This geometry is relative to the header's parent and is used unmapped, which is right as
    // long as the header sits directly on the page.
    const QRectF header(view->icon()->parentWidget()->geometry());
    const QRectF account = surface(view->accountCard(), view->accountCard()->surfaceRect());

    EXPECT_EQ(banner.left(), PasswordDetailView::margin);
    EXPECT_EQ(banner.top(), PasswordDetailView::margin);
    // The maximum applies to the whole column including its margins, so a surface is narrower than
    // it by one margin on each side.
    EXPECT_EQ(banner.width(), PasswordDetailView::maximumColumnWidth - 2 * PasswordDetailView::margin);
    EXPECT_EQ(header.left(), PasswordDetailView::margin);
    EXPECT_EQ(account.left(), PasswordDetailView::margin);
    EXPECT_EQ(account.right(), banner.right());
    EXPECT_EQ(header.top() - banner.bottom(), PasswordDetailView::spacing);
    // The account card begins with its caption, not its surface, so the gap below the header is
    // measured to the caption's top.
    const QPoint caption = view->accountCard()->caption()->mapTo(page, QPoint(0, 0));
    EXPECT_EQ(caption.y() - header.bottom(), PasswordDetailView::spacing);
}
