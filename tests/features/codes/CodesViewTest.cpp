/*
 * Tests the codes page as a whole: real cards in a scrolling grid over the test store, with fakes
 * for the pasteboard, the app's services and the badge's timer. Clicks, Return and the published
 * menu command all lead to a copy, whose result is read from the fake layers and from the view
 * model. Three separate clocks matter: `PinnedTime` fixes the time codes are computed from,
 * `timeline` moves the copied badge, and the shared ticker refreshes the cards in view. Saves to
 * the store reach the page through the event loop, so tests process events before reading the new
 * list.
 */
#include "features/codes/CodesView.h"

#include "app/codes/CountdownRing.h"
#include "app/codes/TOTPCodeText.h"
#include "app/codes/TOTPLiveCode.h"
#include "app/codes/TOTPTicker.h"
#include "app/commands/VaultActions.h"
#include "app/layout/ContentUnavailableView.h"
#include "features/codes/CodeCard.h"
#include "features/codes/CodesGrid.h"
#include "support/FakeAppLayers.h"
#include "support/FakeTimeline.h"
#include "support/PasswordStore.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// RFC 6238's SHA-1 key in base32.
const QString rfcSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

// Fixes the clock for as long as the object lives. The destructor releases it even when an ASSERT
// leaves the test early, so a pinned time cannot leak into the next test. `set` is static and
// moves the time without a second guard.
struct PinnedTime
{
    explicit PinnedTime(double unixSeconds) { set(unixSeconds); }
    ~PinnedTime() { Clock::setFixedNow(std::nullopt); }
    static void set(double unixSeconds) { Clock::setFixedNow(Timestamp::fromUnixSeconds(unixSeconds)); }
};

// The expected code for a 30-second step, computed from the plain bytes of the key that
// `rfcSecret` gives in base32. The step is Unix time divided by 30, rounded down: 30 to 59 is step
// 1, 60 to 89 is step 2.
QString rfcCode(std::uint64_t step)
{
    return TOTPAccount::code(QByteArray("12345678901234567890"), step, 6, TOTPAlgorithm::sha1);
}

class CodesViewTest : public PasswordStoreTest
{
protected:
    // The cards made here share one secret, so at a given moment they show the same code. A test
    // that must tell cards apart has to compare names, ids or accounts.
    std::shared_ptr<PassItem> addCode(const QString& service, qint64 order,
                                      const QString& account = QStringLiteral("someone"))
    {
        return add({ .service = service,
                     .order = order,
                     .totpURI = QStringLiteral("otpauth://totp/Issuer:%1?secret=%2").arg(account, rfcSecret) });
    }

    // Returns the view hidden; each test shows it when it is ready. The fixed size matters,
    // because the number of columns and of cards built depends on it. The badge's timer comes from
    // `timeline`, so the badge does not expire in real time.
    std::unique_ptr<CodesView> makeView()
    {
        auto view = std::make_unique<CodesView>(*app, *services, context(), nullptr, timeline.makeTimer());
        view->resize(800, 600);
        return view;
    }

    static QStringList shownServices(const CodesView& view)
    {
        QStringList out;
        for (const auto& card : view.cards())
            out.append(card.service);
        return out;
    }

    // Tells whether the key was taken. Qt hands an ignored key press on to the parent widget, so a
    // key sent to the search field also counts as taken when a widget above it accepts it.
    static bool sendReturn(QWidget* target)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        return press.isAccepted();
    }

    // `services` and `app` are made from these layers, so the layers are declared first and
    // destroyed last. A view is local to its test and is gone before any of them.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    FakeTimeline timeline;
};

} // namespace

TEST_F(CodesViewTest, AClickCopiesTheCodeOfThatMomentSelectsTheCardAndShowsCopied)
{
    const PinnedTime time(59); // the last second of step 1
    const auto mail = addCode(QStringLiteral("Mail"), 1);
    const auto github = addCode(QStringLiteral("my github"), 2);
    auto view = makeView();
    view->show();

    CodeCard* mailCard = view->grid()->cardWidget(mail->id);
    CodeCard* githubCard = view->grid()->cardWidget(github->id);
    ASSERT_TRUE(mailCard && githubCard);
    EXPECT_EQ(githubCard->codeText()->code(), rfcCode(1));

    // The period ends between the card's last tick and the click.
    PinnedTime::set(60);
    // No tick has run since the time moved, so the card last computed step 1. Finding step 2 on
    // the pasteboard shows that the click works the code out anew.
    QTest::mouseClick(githubCard, Qt::LeftButton);
    EXPECT_EQ(layers.pasteboard.contents, rfcCode(2));
    EXPECT_TRUE(layers.pasteboard.concealed);
    ASSERT_FALSE(layers.clipboard.recentCopies().isEmpty());
    // The copy is labelled with the display name, "GitHub", and not with the stored "my github".
    EXPECT_EQ(layers.clipboard.recentCopies().front().label, QStringLiteral("GitHub \u00B7 Code"));
    ASSERT_TRUE(services->toasts().current().has_value());
    EXPECT_EQ(services->toasts().current()->message, QStringLiteral("Code copied \u2014 clears in 60 s"));
    EXPECT_EQ(view->viewModel().selectedID(), github->id);
    EXPECT_TRUE(githubCard->isSelected());
    EXPECT_TRUE(githubCard->isCopied());

    // Another card within the badge's time takes selection and badge at once.
    timeline.advance(1000ms);
    // The second click comes 1000 ms after the first and starts a full 1600 ms of its own, so the
    // badge must hold for 1599 ms more and end with the next one.
    QTest::mouseClick(mailCard, Qt::LeftButton);
    EXPECT_EQ(layers.clipboard.recentCopies().front().label, QStringLiteral("Mail \u00B7 Code"));
    EXPECT_TRUE(mailCard->isSelected() && mailCard->isCopied());
    EXPECT_FALSE(githubCard->isSelected() || githubCard->isCopied());
    timeline.advance(1599ms);
    EXPECT_TRUE(mailCard->isCopied());
    timeline.advance(1ms);
    EXPECT_FALSE(mailCard->isCopied());
    EXPECT_EQ(view->viewModel().copiedID(), std::nullopt);
    EXPECT_TRUE(mailCard->isSelected()) << "the selection stays";

    // A right click copies nothing.
    const qint64 writes = layers.pasteboard.count;
    // The number of writes is compared rather than the contents, because copying the same code
    // again would leave the contents unchanged.
    QTest::mouseClick(githubCard, Qt::RightButton);
    EXPECT_EQ(layers.pasteboard.count, writes);
}

TEST_F(CodesViewTest, ReturnCopiesOnlyTheSelectedCardWhileItIsShown)
{
    const PinnedTime time(59);
    const auto mail = addCode(QStringLiteral("Mail"), 1);
    addCode(QStringLiteral("Bank"), 2);
    auto view = makeView();
    view->show();

    EXPECT_FALSE(sendReturn(view.get())) << "no selection: the key goes on";
    EXPECT_FALSE(layers.pasteboard.contents.has_value());

    // This click is the first copy. Return then makes the second at time 61, and 61 / 30 falls in
    // step 2.
    QTest::mouseClick(view->grid()->cardWidget(mail->id), Qt::LeftButton);
    timeline.advance(1500ms);
    PinnedTime::set(61);
    EXPECT_TRUE(sendReturn(view.get()));
    EXPECT_EQ(layers.pasteboard.contents, rfcCode(2));
    EXPECT_EQ(layers.clipboard.recentCopies().size(), 2);
    timeline.advance(1500ms);
    // It is now 3000 ms after the click but 1500 ms after Return. Without the restart the badge
    // would have ended at 1600 ms.
    EXPECT_EQ(view->viewModel().copiedID(), mail->id) << "Return restarts the badge's time";

    // From the search field too, while the selected card is found...
    view->searchField()->setText(QStringLiteral("mai"));
    EXPECT_TRUE(sendReturn(view->searchField()));
    EXPECT_EQ(layers.clipboard.recentCopies().size(), 3);
    // ...but not once the search hides it; it stays selected for when it comes back.
    view->searchField()->setText(QStringLiteral("bank"));
    // The key must be left untaken here as well as copying nothing, so that it stays free for
    // other handlers.
    EXPECT_FALSE(sendReturn(view->searchField()));
    EXPECT_EQ(layers.clipboard.recentCopies().size(), 3);
    EXPECT_EQ(view->viewModel().selectedID(), mail->id);
    view->searchField()->clear();
    EXPECT_TRUE(view->grid()->cardWidget(mail->id)->isSelected());
}

TEST_F(CodesViewTest, TheMenuCommandCopiesTheSelectedShownCardAndNothingElseIsOffered)
{
    const PinnedTime time(30);
    const auto mail = addCode(QStringLiteral("Mail"), 1);
    auto view = makeView();
    view->show();
    view->activateWindow();
    // The actions are looked up by focus, so the window has to be active before they are read.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    // This is a copy of what is published at the moment, so it has to be read again after each
    // change. With no card selected the actions exist, but `copyCode` is an empty function.
    std::optional<VaultActions> actions = FocusedVaultActions::shared().current();
    ASSERT_TRUE(actions.has_value()) << "published while shown";
    EXPECT_FALSE(bool(actions->copyCode));

    QTest::mouseClick(view->grid()->cardWidget(mail->id), Qt::LeftButton);
    actions = FocusedVaultActions::shared().current();
    ASSERT_TRUE(actions.has_value());
    ASSERT_TRUE(bool(actions->copyCode));
    EXPECT_FALSE(actions->newItem || actions->edit || actions->moveToTrash || actions->copyPassword
                 || actions->copyUsername || actions->importFiles || actions->togglePlayback);
    // The click has already put this very code on the pasteboard. Without the reset the check
    // below would pass even if the command did nothing.
    layers.pasteboard.contents.reset();
    actions->copyCode();
    EXPECT_EQ(layers.pasteboard.contents, rfcCode(1));

    // Hiding the selected card withdraws the command alone; the page's actions stay published
    // until the page itself is hidden. The selection survives, so clearing the search brings the
    // command back.
    view->searchField()->setText(QStringLiteral("nothing like it"));
    ASSERT_TRUE(FocusedVaultActions::shared().current().has_value());
    EXPECT_FALSE(bool(FocusedVaultActions::shared().current()->copyCode));
    view->searchField()->clear();
    EXPECT_TRUE(bool(FocusedVaultActions::shared().current()->copyCode));

    view->hide();
    EXPECT_FALSE(FocusedVaultActions::shared().current().has_value());
}

TEST_F(CodesViewTest, TheSubtitleCountsTheCardsShownAndFollowsTheStore)
{
    // Orders 0 and 1 become "Mail 0" and "Mail 1", orders 2 to 4 become "Bank 2" to "Bank 4", so a
    // search for "MAIL" leaves two of the five.
    for (int order = 0; order < 5; ++order)
        addCode(order < 2 ? QStringLiteral("Mail %1").arg(order) : QStringLiteral("Bank %1").arg(order), order);
    auto view = makeView();
    view->show();
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Codes"));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("5 accounts"));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Search codes"));
    view->searchField()->setText(QStringLiteral("MAIL"));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("2 accounts"));
    EXPECT_EQ(view->viewModel().searchText(), QStringLiteral("MAIL"));
    EXPECT_TRUE(view->footerLabel()->isVisible());
    EXPECT_EQ(view->footerLabel()->text(),
              QStringLiteral("Codes live on their password. Add one from any password's editor. Codes turn gold in "
                             "their last 5 seconds."));

    // Saves arrive together once the current event has finished.
    addCode(QStringLiteral("Mail new"), 9);
    addCode(QStringLiteral("Mail newer"), 10);
    // The list is still the old one right after the saves; both new cards show up after one pass
    // of the event loop. The search is still in force, and their names match it.
    EXPECT_EQ(shownServices(*view), QStringList({ "Mail 0", "Mail 1" }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shownServices(*view), QStringList({ "Mail 0", "Mail 1", "Mail new", "Mail newer" }));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("4 accounts"));

    // A rollback is read again as well.
    const auto item = context().fetch<PassItem>().front();
    item->deletedAt = Clock::now();
    // `deletedAt` was set but never saved, so the rollback takes it back and the count stays at
    // four.
    context().rollback();
    QCoreApplication::processEvents();
    EXPECT_EQ(shownServices(*view).size(), 4);
}

TEST_F(CodesViewTest, EmptyStatesOfferThePasswordsOrReportTheSearch)
{
    // Starts on the codes section, so that finding the passwords section later proves that the
    // button moved it.
    app->setSelection(SidebarSelection::vault(VaultSection::codes));
    // A password without a code makes no card, so the page counts as empty although the store is
    // not.
    add({ .service = QStringLiteral("No code") });
    auto view = makeView();
    view->show();
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), QStringLiteral("No Two-Factor Codes"));
    EXPECT_EQ(view->emptyState()->descriptionLabel()->text(),
              QStringLiteral("Add a two-factor code to a password, and it appears here with a live countdown."));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("0 accounts"));
    EXPECT_FALSE(view->footerLabel()->isVisible());
    ASSERT_TRUE(view->goToPasswordsButton()->isVisible());
    EXPECT_EQ(view->goToPasswordsButton()->text(), QStringLiteral("Go to Passwords"));
    QTest::mouseClick(view->goToPasswordsButton(), Qt::LeftButton, {}, view->goToPasswordsButton()->rect().center());
    EXPECT_EQ(app->selection(), SidebarSelection::vault(VaultSection::passwords));

    // Spaces alone still count as a search when nothing is there.
    view->searchField()->setText(QStringLiteral("  "));
    // The title quotes the search untrimmed, with both spaces. Any text in the field, even blanks,
    // switches the empty page from the offer of passwords to the search report.
    EXPECT_EQ(view->emptyState()->titleLabel()->text(), QStringLiteral("No Results for \u201C  \u201D"));
    EXPECT_EQ(view->emptyState()->descriptionLabel()->text(),
              QStringLiteral("Check the spelling or try a new search."));
    EXPECT_FALSE(view->goToPasswordsButton()->isVisible());

    // With codes, spaces alone find them all.
    addCode(QStringLiteral("Mail"), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->emptyState()->isVisible());
    EXPECT_EQ(shownServices(*view), QStringList({ "Mail" }));
    view->searchField()->setText(QStringLiteral("<b>bold</b>"));
    EXPECT_TRUE(view->emptyState()->isVisible());
    // The search text becomes part of the title, so the label must not read it as rich text: `<b>`
    // has to appear as typed.
    EXPECT_EQ(view->emptyState()->titleLabel()->textFormat(), Qt::PlainText);
}

TEST_F(CodesViewTest, ColumnsAreAsManyAsFitBetween250And360)
{
    // The numbers follow from 40 for the two margins and 14 for each gap. Two columns need 2 × 250
    // + 54 = 554, so 553 still gives one. At 600 each gets (600 - 54) / 2 = 273; at 800 it would
    // be 373 and is held at 360; at 1000 three share 932, which rounds down to 310.
    const struct
    {
        int width;
        CodesGrid::Columns columns;
    } cases[] = {
        { 200, { 1, 250 } }, // narrower than one column: scrolls sideways
        { 290, { 1, 250 } }, { 440, { 1, 360 } }, { 553, { 1, 360 } },  { 554, { 2, 250 } },  { 600, { 2, 273 } },
        { 800, { 2, 360 } }, { 832, { 3, 254 } }, { 1000, { 3, 310 } }, { 1200, { 4, 279 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodesGrid::columns(c.width), c.columns) << c.width;

    // The view fills its rows and re-flows when resized; wide columns stay centred.
    for (int order = 0; order < 3; ++order)
        addCode(QStringLiteral("Card %1").arg(order), order);
    auto view = makeView();
    view->show();
    const auto ids = view->cards();
    // Looks the widget up on every call, because a resize may rebuild or move the cards. `ids` is
    // a copy of the list, so the indexes keep their meaning.
    const auto geometryOf = [&](size_t index) { return view->grid()->cardWidget(ids[index].id)->geometry(); };
    // The viewport can be narrower than the view, so the expected columns are worked out from its
    // real width and not from 800.
    const int viewportWidth = view->scrollArea()->viewport()->width();
    ASSERT_EQ(CodesGrid::columns(viewportWidth).count, 2);
    EXPECT_EQ(geometryOf(0).top(), geometryOf(1).top());
    EXPECT_GT(geometryOf(2).top(), geometryOf(0).bottom());
    // `QRect::right()` is left + width - 1, so the gap needs one more subtracted. The same holds
    // for the space on the right in the next check.
    EXPECT_EQ(geometryOf(1).left() - geometryOf(0).right() - 1, CodesGrid::spacing);
    EXPECT_EQ(geometryOf(0).left() - CodesGrid::margin, viewportWidth - CodesGrid::margin - geometryOf(1).right() - 1)
        << "centred";

    view->resize(1200, 600);
    QCoreApplication::processEvents();
    // At four columns the three cards fit into a single row, so the third now shares its top with
    // the first.
    EXPECT_EQ(CodesGrid::columns(view->scrollArea()->viewport()->width()).count, 4);
    EXPECT_EQ(geometryOf(0).top(), geometryOf(2).top());
    EXPECT_GE(geometryOf(0).width(), CodesGrid::minimumColumnWidth);
    EXPECT_LE(geometryOf(0).width(), CodesGrid::maximumColumnWidth);
}

TEST_F(CodesViewTest, OnlyTheCardsNearTheVisiblePartAreBuilt)
{
    const PinnedTime time(59);
    for (int order = 0; order < 120; ++order)
        addCode(QStringLiteral("Card %1").arg(order), order);
    auto view = makeView();
    view->show();
    ASSERT_EQ(view->cards().size(), 120u);
    // Cards outside the neighbourhood of the viewport have no widget, and `cardWidget` returns
    // null for them. The bound of 30 is far below 120 yet leaves room for a row built ahead.
    const qsizetype built = view->grid()->builtCards().size();
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 30);
    EXPECT_NE(view->grid()->cardWidget(view->cards().front().id), nullptr);
    EXPECT_EQ(view->grid()->cardWidget(view->cards().back().id), nullptr);
    // A selected card scrolled away and back keeps its look.
    QTest::mouseClick(view->grid()->cardWidget(view->cards().front().id), Qt::LeftButton);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // The first card's widget has been given up, so a pointer kept from before the scroll must not
    // be used; each check below looks its card up again.
    EXPECT_EQ(view->grid()->cardWidget(view->cards().front().id), nullptr);
    CodeCard* last = view->grid()->cardWidget(view->cards().back().id);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisible());
    EXPECT_EQ(last->codeText()->code(), rfcCode(1));
    EXPECT_LT(view->grid()->builtCards().size(), 30);
    bar->setValue(0);
    QCoreApplication::processEvents();
    CodeCard* first = view->grid()->cardWidget(view->cards().front().id);
    ASSERT_NE(first, nullptr);
    // The widget was given up in between, so its look must have been set again from the view
    // model. The badge is still on because `timeline` has not moved since the click.
    EXPECT_TRUE(first->isSelected());
    EXPECT_TRUE(first->isCopied());

    // Off screen, nothing ticks.
    view->hide();
    for (CodeCard* card : view->grid()->builtCards())
        EXPECT_FALSE(card->liveCode()->isTicking());
}

TEST_F(CodesViewTest, OnlyTheCardsInViewTickAndTheyFollowOneTimer)
{
    const PinnedTime time(59);
    // Each card gets its own account name. The codes are equal across cards, so the name is what
    // reveals a reused widget still tied to another account.
    for (int order = 0; order < 120; ++order)
        addCode(QStringLiteral("Card %1").arg(order), order, QStringLiteral("user%1").arg(order));
    auto view = makeView();
    view->show();
    QCoreApplication::processEvents();
    // Scrolling moves the grid to a negative position inside the viewport, so negating it gives
    // the visible part in the grid's own coordinates: a grid at y = -300 shows the area from y =
    // 300 down.
    const auto inView = [&](const CodeCard* card) {
        return card->geometry().intersects(QRect(-view->grid()->pos(), view->scrollArea()->viewport()->size()));
    };
    // Splits the built cards into those that meet the viewport and those prepared just outside it;
    // cards without a widget fall into neither.
    std::vector<const CodesViewModel::Card*> shown, beyond;
    for (const auto& card : view->cards()) {
        if (CodeCard* widget = view->grid()->cardWidget(card.id))
            (inView(widget) ? shown : beyond).push_back(&card);
    }
    ASSERT_FALSE(shown.empty());
    ASSERT_FALSE(beyond.empty()) << "the row built ahead of the scrolling";
    for (const auto* card : beyond) {
        EXPECT_FALSE(view->grid()->cardWidget(card->id)->liveCode()->isTicking());
        EXPECT_EQ(view->grid()->cardWidget(card->id)->codeText()->code(), rfcCode(1)) << "ready before it shows";
    }

    // One beat of the shared ticker moves every card in view to the new period, and no other.
    PinnedTime::set(60);
    // Beats the ticker by hand, so the result does not hang on real time passing.
    TOTPTicker::shared().tickNow();
    for (const auto* card : shown) {
        const CodeCard* widget = view->grid()->cardWidget(card->id);
        EXPECT_TRUE(widget->liveCode()->isTicking());
        EXPECT_EQ(widget->codeText()->code(), rfcCode(2));
        // Time 60 is the start of a period, so the whole 30 seconds remain.
        EXPECT_EQ(widget->ring()->remaining(), 30);
        EXPECT_TRUE(widget->ring()->isSweeping()) << "back to full, sweeping";
    }
    for (const auto* card : beyond) {
        const CodeCard* widget = view->grid()->cardWidget(card->id);
        // These cards still show the old period's code, which proves that the beat did not reach
        // them.
        EXPECT_EQ(widget->codeText()->code(), rfcCode(1));
        EXPECT_FALSE(widget->ring()->isSweeping());
    }

    // Scrolled into view, a card shows the code of now at once; the cards scrolled away stop.
    const QUuid first = shown.front()->id;
    const QUuid next = beyond.back()->id;
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    // Scrolling to the card's own y brings it into the viewport. No events are processed before
    // the checks, so ticking and the new code must be in place as soon as the bar moves.
    bar->setValue(view->grid()->cardWidget(next)->y());
    ASSERT_TRUE(inView(view->grid()->cardWidget(next)));
    EXPECT_TRUE(view->grid()->cardWidget(next)->liveCode()->isTicking());
    EXPECT_EQ(view->grid()->cardWidget(next)->codeText()->code(), rfcCode(2));
    CodeCard* away = view->grid()->cardWidget(first);
    // The card scrolled away may have lost its widget or kept it; if kept, it must have stopped.
    EXPECT_TRUE(!away || !away->liveCode()->isTicking());

    // And far away and back: cards taken up again for other accounts show their own codes.
    bar->setValue(bar->maximum());
    bar->setValue(0);
    for (const auto& card : view->cards()) {
        const CodeCard* widget = view->grid()->cardWidget(card.id);
        if (widget && inView(widget)) {
            // After the jump to the end and back, widgets may have served other cards in between.
            // The account has to match the card now shown.
            EXPECT_EQ(widget->liveCode()->account().account, card.account.account);
            EXPECT_TRUE(widget->liveCode()->isTicking());
            EXPECT_EQ(widget->codeText()->code(), rfcCode(2));
        }
    }
}

TEST_F(CodesViewTest, TheBorderShowsTheSelectionAndFaintlyTheHover)
{
    const auto mail = addCode(QStringLiteral("Mail"), 1);
    const auto bank = addCode(QStringLiteral("Bank"), 2);
    auto view = makeView();
    view->show();
    CodeCard* mailCard = view->grid()->cardWidget(mail->id);
    CodeCard* bankCard = view->grid()->cardWidget(bank->id);
    ASSERT_TRUE(mailCard && bankCard);
    EXPECT_EQ(mailCard->targetBorderOpacity(), 0.0);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The event is sent directly, so the test does not depend on where the real pointer is.
    QCoreApplication::sendEvent(mailCard, &enter);
    EXPECT_TRUE(mailCard->isHovering());
    EXPECT_EQ(mailCard->targetBorderOpacity(), 0.35);
    QTest::mouseClick(mailCard, Qt::LeftButton);
    // Selection outranks hover: the pointer is still over the card, yet the target is 0.8 and not
    // 0.35.
    EXPECT_EQ(mailCard->targetBorderOpacity(), 0.8);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(mailCard, &leave);
    EXPECT_EQ(mailCard->targetBorderOpacity(), 0.8) << "selected, with or without the pointer";
    // The target changes at once while the drawn opacity moves towards it, so this waits for it to
    // arrive. The 60 seconds are an upper limit, not a fixed delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mailCard->borderOpacity() == 0.8; }, 60000));
    QTest::mouseClick(bankCard, Qt::LeftButton);
    // The pointer has left and the selection has moved to the other card, so nothing keeps this
    // border visible.
    EXPECT_EQ(mailCard->targetBorderOpacity(), 0.0);
    EXPECT_EQ(mailCard->accessibleDescription(), QStringLiteral("Copies the code"));
}
