/*
 * Runs the menu bar view against fake app layers and a fixed clock, and reads its state back
 * through named child widgets. The fixture seals logins with the test's key, puts that key in the
 * fake keychain, and unlocks the vault through the lock service as the app does. The view then
 * moves between locked, search and quick form content. Copies land in a fake pasteboard, toasts
 * and recent copies come from the services, and a host widget around the view records the keys it
 * leaves unhandled. A last test checks the wording of relative dates.
 */
#include "features/passwords/menubar/MenuBarExtraView.h"

#include "app/codes/TOTPLiveCode.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/IconButton.h"
#include "app/kit/LinkButton.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "features/passwords/menubar/MenuBarHitRow.h"
#include "features/passwords/menubar/QuickNewPasswordForm.h"
#include "features/passwords/menubar/RelativeDateText.h"
#include "platform/settings/DefaultSettings.h"
#include "support/FakeAppLayers.h"
#include "support/PasswordStore.h"
#include "vault/lifecycle/VaultKeyStore.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Used both for the stored login and for working out the expected code, so the two agree.
const QString extraTotpURI = QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME");

// Counts the key presses that the view leaves unhandled: they reach the host around it.
class PassedOnKeys : public QObject
{
public:
    int count = 0;

protected:
    // Installed on the host, it sees key presses that Qt passes up from a child which ignored
    // them. A press the view handles does not get here.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // QTest sends a press of the modifier key itself before a combination such as
        // Shift+Return. Counting those would give 2 where one key was passed on.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            break;
        default:
            ++count;
        }
        // Watches without consuming, so the host still gets the event.
        return false;
    }
};

class MenuBarExtraViewTest : public PasswordStoreTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first: the key and the store used below belong to it.
        PasswordStoreTest::SetUp();
        // Codes, ages and countdowns depend on the clock. This time is 56,666,666 × 30 + 20 s, so
        // it lies 20 s into a 30 s code period, and a code cannot change in the middle of a test.
        Clock::setFixedNow(Timestamp::fromUnixSeconds(1'700'000'000));
        // The keychain holds this test's key, so an unlock brings back the key the logins are sealed with.
        layers.keychain.put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount,
                            QByteArray(key.bytes().data(), key.bytes().size()));
        services = layers.makeServices();
        host.installEventFilter(&passedOn);
        new QVBoxLayout(&host);
    }
    void TearDown() override
    {
        // The view goes first, while the services and the store it was built on still exist. The
        // clock is then released, so that later tests see the real time.
        view.reset();
        Clock::setFixedNow(std::nullopt);
        PasswordStoreTest::TearDown();
    }

    void unlock()
    {
        // The unlock may finish later, so the state is awaited. A failed ASSERT leaves this helper
        // but not the test that called it.
        services->lock().unlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return services->lock().state() == VaultLockService::State::unlocked; }));
    }
    void lock() { services->lock().lock(); }

    // The Quick Access panel's view (finishing counted) or, with `finishing` false, the tray popup's.
    MenuBarExtraView& open(bool finishing = true, const QString& initialQuery = {}, int width = 480)
    {
        // Removes the earlier view before the new one joins the host, so lookups and passed-on
        // keys concern a single view. The count of finishes starts at zero for each view.
        view.reset();
        finished = 0;
        // Left empty for the tray popup: the view is then built without anything to call when it
        // finishes.
        std::function<void()> onFinish;
        if (finishing)
            onFinish = [this] { ++finished; };
        view = std::make_unique<MenuBarExtraView>(*services, context(), width, initialQuery, onFinish, &host);
        host.layout()->addWidget(view.get());
        host.show();
        return *view;
    }

    // Looks up a descendant by object name and type. A missing one is reported by its name and
    // comes back as null.
    template<typename T = QWidget> T* widget(const char* name) const
    {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QLineEdit* field() const { return widget<QLineEdit>("search"); }
    // Asks whether the widget would be visible if the view were, so the answer follows the view's
    // own hiding and showing and not the state of the window.
    bool shown(const char* name) const { return widget(name)->isVisibleTo(view.get()); }
    QString text(const char* name) const { return widget<QLabel>(name)->text(); }
    // Set as typed in one go: a tab typed key by key would move the focus instead.
    void type(const QString& query) { field()->setText(query); }
    // Services in the order of the view's results, which is the order the arrow keys follow.
    QStringList hitServices() const
    {
        QStringList services;
        for (const auto& result : view->results())
            services.append(result.service);
        return services;
    }
    // Finds the lit row's place in the results, or -1 when none is lit. Rows are matched by id
    // because the order of findChildren need not be that of the results.
    int highlighted() const
    {
        const auto rows = view->findChildren<MenuBarHitRow*>();
        int found = -1;
        for (int i = 0; i < static_cast<int>(view->results().size()); ++i) {
            for (MenuBarHitRow* row : rows) {
                if (row->id() == view->results()[static_cast<size_t>(i)].id && row->isHighlighted())
                    found = i;
            }
        }
        return found;
    }
    // Builds one line per visible row, such as "Copy 5 | 30 s ago". Hidden rows are skipped, since
    // a row may exist without being shown.
    QStringList recentRows() const
    {
        QStringList rows;
        for (QWidget* row : widget("recentCopies")->findChildren<QWidget*>(QStringLiteral("recentCopy"))) {
            if (row->isVisibleTo(view.get()))
                rows.append(row->findChild<QLabel*>(QStringLiteral("label"))->text() + QStringLiteral(" | ")
                            + row->findChild<QLabel*>(QStringLiteral("age"))->text());
        }
        return rows;
    }
    // An empty string stands for no toast.
    QString toast() const { return services->toasts().current() ? services->toasts().current()->message : QString(); }

    // Three hits for "al": a login with a code, one without, one more.
    void addThreeLogins()
    {
        add({ .service = QStringLiteral("Alpha"),
              .username = QStringLiteral("alice"),
              .password = QStringLiteral("pw-alpha"),
              .totpURI = extraTotpURI });
        add({ .service = QStringLiteral("Alpine"),
              .username = QStringLiteral("bob"),
              .password = QStringLiteral("pw-alpine") });
        add({ .service = QStringLiteral("Altitude"),
              .username = QStringLiteral("carol"),
              .password = QStringLiteral("pw-altitude") });
    }
    // Worked out from the same link and the same fixed clock, so no code has to be written into
    // the tests.
    QString currentCode() const { return TOTPLiveCode::at(TOTPAccount::parse(extraTotpURI), Clock::now()).code; }

    FakeAppLayers layers;
    std::unique_ptr<AppServices> services;
    QWidget host;
    PassedOnKeys passedOn;
    // A child of the host, yet owned here. Being declared after the host it is destroyed before
    // it, and leaves its parent then, so it is not deleted twice.
    std::unique_ptr<MenuBarExtraView> view;
    int finished = 0;
};

} // namespace

TEST_F(MenuBarExtraViewTest, LockedShowsUnlockWhichReturnPressesThenTheSearch)
{
    // Opened before any unlock. The initial query has to wait until the search appears.
    open(true, QStringLiteral("alp"));
    EXPECT_EQ(view->content(), MenuBarExtraView::Content::locked);
    EXPECT_TRUE(shown("lockedContent"));
    EXPECT_FALSE(shown("searchContent"));
    EXPECT_EQ(text("lockedTitle"), QStringLiteral("Moravelle is locked"));
    EXPECT_EQ(widget<BrandCapsuleButton>("unlock")->text(), QStringLiteral("Unlock"));
    // The footer stays, without the lock button.
    EXPECT_TRUE(shown("footer"));
    EXPECT_TRUE(shown("settings"));
    EXPECT_TRUE(shown("openMain"));
    EXPECT_FALSE(shown("lock"));
    EXPECT_EQ(text("clipboardStatus"), QStringLiteral("Clipboard is clear"));
    EXPECT_TRUE(view->results().empty());

    // Added while the view is already open and locked: the search must find it once the vault
    // opens.
    add({ .service = QStringLiteral("Alpine") });
    ASSERT_EQ(view->focusWidget(), widget("unlock"));
    QTest::keyClick(view->focusWidget(), Qt::Key_Return);
    // Unlocking may still be under way right after the key press, so this checks just that the
    // state has left locked. The wait below covers the rest.
    EXPECT_NE(services->lock().state(), VaultLockService::State::locked) << "Return presses Unlock";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->content() == MenuBarExtraView::Content::search; }));
    EXPECT_TRUE(shown("lock"));
    EXPECT_EQ(field()->text(), QStringLiteral("alp")) << "the initial query";
    EXPECT_EQ(view->focusWidget(), field());
    EXPECT_EQ(hitServices(), QStringList { QStringLiteral("Alpine") });

    // Locked again: the typed query is forgotten, and the initial one comes back with the search.
    type(QStringLiteral("zzz"));
    lock();
    EXPECT_EQ(view->content(), MenuBarExtraView::Content::locked);
    EXPECT_TRUE(view->results().empty());
    // Row objects may outlive the lock, but then their container must be hidden.
    EXPECT_TRUE(view->findChildren<MenuBarHitRow*>().isEmpty() || !shown("hits"));
    unlock();
    EXPECT_EQ(field()->text(), QStringLiteral("alp"));
}

TEST_F(MenuBarExtraViewTest, KeysOfTheSearchField)
{
    addThreeLogins();
    unlock();
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const struct
    {
        const char* name;
        // Keys pressed before the last one, without modifiers.
        std::vector<Qt::Key> before;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // What the pasteboard must hold afterwards; nullopt means untouched. The empty string in
        // the code cases is a placeholder, replaced by the current code in the comparison.
        std::optional<QString> clipboard;
        // The toast's start; empty for none.
        const char* toast;
        // Whether onFinish must be called, exactly once.
        bool finishes;
        MenuBarExtraView::Content content = MenuBarExtraView::Content::search;
        // The last key goes on to the host.
        bool passesOn = false;
        // Handed to open(): false builds the view without onFinish, like the tray popup.
        bool finishing = true;
    } cases[] = {
        { "Return copies the password", {}, Qt::Key_Return, none, QStringLiteral("pw-alpha"), "Password copied", true },
        { "keypad Enter is Return",
          {},
          Qt::Key_Enter,
          Qt::KeypadModifier,
          QStringLiteral("pw-alpha"),
          "Password copied",
          true },
        { "Ctrl+Return copies the password",
          {},
          Qt::Key_Return,
          Qt::ControlModifier,
          QStringLiteral("pw-alpha"),
          "Password copied",
          true },
        { "Shift+Return copies the username",
          {},
          Qt::Key_Return,
          Qt::ShiftModifier,
          QStringLiteral("alice"),
          "Username copied",
          true },
        { "Alt+Return copies the code", {}, Qt::Key_Return, Qt::AltModifier, QString(), "Code copied", true },
        { "Alt wins over Shift",
          {},
          Qt::Key_Return,
          Qt::AltModifier | Qt::ShiftModifier,
          QString(),
          "Code copied",
          true },
        { "Alt+Return without a code: nothing",
          { Qt::Key_Down },
          Qt::Key_Return,
          Qt::AltModifier,
          std::nullopt,
          "",
          false },
        { "Down moves to the next hit",
          { Qt::Key_Down },
          Qt::Key_Return,
          none,
          QStringLiteral("pw-alpine"),
          "Password copied",
          true },
        { "Down wraps from the last to the first",
          { Qt::Key_Down, Qt::Key_Down, Qt::Key_Down },
          Qt::Key_Return,
          none,
          QStringLiteral("pw-alpha"),
          "Password copied",
          true },
        { "Up wraps from the first to the last",
          { Qt::Key_Up },
          Qt::Key_Return,
          none,
          QStringLiteral("pw-altitude"),
          "Password copied",
          true },
        { "Ctrl+G opens the quick form",
          {},
          Qt::Key_G,
          Qt::ControlModifier,
          std::nullopt,
          "",
          false,
          MenuBarExtraView::Content::quickForm },
        { "Shift+Ctrl+G does nothing",
          {},
          Qt::Key_G,
          Qt::ControlModifier | Qt::ShiftModifier,
          std::nullopt,
          "",
          false,
          MenuBarExtraView::Content::search,
          true },
        // Left to the field, which may take it as text.
        { "Alt+G opens nothing", {}, Qt::Key_G, Qt::AltModifier, std::nullopt, "", false },
        { "Escape finishes",
          {},
          Qt::Key_Escape,
          none,
          std::nullopt,
          "",
          true,
          MenuBarExtraView::Content::search,
          false },
        { "Escape without onFinish goes on to the host",
          {},
          Qt::Key_Escape,
          none,
          std::nullopt,
          "",
          false,
          MenuBarExtraView::Content::search,
          true,
          false },
        { "a copy without onFinish leaves the view",
          {},
          Qt::Key_Return,
          none,
          QStringLiteral("pw-alpha"),
          "Password copied",
          false,
          MenuBarExtraView::Content::search,
          false,
          false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty pasteboard and a known toast make it visible when a key does nothing. Without
        // them, the results of the previous case would still be there.
        layers.pasteboard.contents.reset();
        services->toasts().show(QStringLiteral("before"), QString());
        open(c.finishing);
        type(QStringLiteral("al"));
        // The expectations about moving and wrapping rest on exactly three hits.
        ASSERT_EQ(view->results().size(), 3u);
        // With three hits, three Downs move the index 0, 1, 2, 0, so Return copies Alpha's
        // password again. One Up from 0 goes to 2, which is Altitude.
        for (Qt::Key key : c.before)
            QTest::keyClick(field(), key);
        // Reset after the preparing keys, so that just the last key is counted.
        passedOn.count = 0;
        QTest::keyClick(field(), c.key, c.modifiers);

        const QString expectedToast = QString::fromUtf8(c.toast);
        // The code is worked out at the moment of the copy.
        EXPECT_EQ(layers.pasteboard.contents,
                  expectedToast == u"Code copied" ? std::optional(currentCode()) : c.clipboard);
        // The toast set before the case must still be the current one. Otherwise only the
        // beginning is compared, as the message may say more.
        if (expectedToast.isEmpty())
            EXPECT_EQ(toast(), QStringLiteral("before")) << "no toast";
        else
            EXPECT_TRUE(toast().startsWith(expectedToast)) << toast().toStdString();
        EXPECT_EQ(finished, c.finishes ? 1 : 0);
        EXPECT_EQ(view->content(), c.content);
        EXPECT_EQ(passedOn.count, c.passesOn ? 1 : 0);
    }
}

TEST_F(MenuBarExtraViewTest, ArrowsMoveTheHighlightAndANewQueryResetsIt)
{
    addThreeLogins();
    unlock();
    // An empty query gives no hits, although three logins are stored.
    open();
    // No hits: the arrows go on to the host and change nothing.
    for (Qt::Key key : { Qt::Key_Down, Qt::Key_Up }) {
        passedOn.count = 0;
        QTest::keyClick(field(), key);
        EXPECT_EQ(passedOn.count, 1);
        EXPECT_EQ(view->selectedIndex(), 0);
    }
    // Return with no hit is not handled either.
    passedOn.count = 0;
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(passedOn.count, 1);

    type(QStringLiteral("al"));
    EXPECT_EQ(highlighted(), 0);
    QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_EQ(view->selectedIndex(), 1);
    EXPECT_EQ(highlighted(), 1);
    // Typed at the end of "al", giving "alp": it matches Alpha and Alpine but no longer Altitude.
    QTest::keyClicks(field(), QStringLiteral("p"));
    EXPECT_EQ(hitServices(), (QStringList { QStringLiteral("Alpha"), QStringLiteral("Alpine") }));
    EXPECT_EQ(view->selectedIndex(), 0) << "a new query starts at the first hit";
    EXPECT_EQ(highlighted(), 0);

    // The logins change under the same query: the index stays, even out of range.
    QTest::keyClick(field(), Qt::Key_Down);
    auto second = context().fetch<PassItem>()[1];
    // Marking the login as deleted and saving takes it out of the hits while the query stays the
    // same.
    second->deletedAt = Clock::now();
    context().save();
    EXPECT_EQ(hitServices(), QStringList { QStringLiteral("Alpha") });
    EXPECT_EQ(view->selectedIndex(), 1);
    // The index is 1 but a single hit is left at 0, so no row is lit.
    EXPECT_EQ(highlighted(), -1);
    passedOn.count = 0;
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(passedOn.count, 1) << "Return is not handled until the index is back in range";
    EXPECT_FALSE(layers.pasteboard.contents);
    // Moving brings the index back into range: from 1, with one hit, Down lands on 0.
    QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_EQ(view->selectedIndex(), 0);
    EXPECT_EQ(highlighted(), 0);
}

TEST_F(MenuBarExtraViewTest, HitRowsShowTheirFieldsAndTheirButtonsCopy)
{
    addThreeLogins();
    // Sealed under another key: it opens to nothing.
    const SymmetricKey other = SymmetricKey::random();
    // Sealed normally at first; its password is then replaced by one encrypted under the other
    // key.
    auto damaged = add({ .service = QStringLiteral("Alabaster"), .username = QStringLiteral("dan") });
    currentVaultKey.store(other);
    damaged->encryptedPassword = encryptString(QStringLiteral("elsewhere"));
    // The test's key is put back before anything else is read, so just this one password fails to
    // open. It is also the key the keychain holds.
    currentVaultKey.store(key);
    context().save();
    unlock();
    open();
    type(QStringLiteral("al"));
    // Alabaster matches "al" as well, which makes four with the usual three.
    ASSERT_EQ(view->results().size(), 4u);
    EXPECT_EQ(text("hint"),
              QStringLiteral("Return password · Shift+Return username · Alt+Return code · Ctrl+G new password"));
    EXPECT_EQ(widget<IconButton>("generate")->title(), QStringLiteral("Generate a New Password (Ctrl+G)"));

    const auto rows = widget("hits")->findChildren<MenuBarHitRow*>();
    ASSERT_EQ(rows.size(), 4);
    // Finds a row by the service it displays, independent of child order. If none fits, it records
    // a failure and returns the first row, so the caller always has one; the count of 4 was
    // asserted above.
    const auto rowFor = [&](const QString& service) -> MenuBarHitRow* {
        for (MenuBarHitRow* row : rows) {
            if (row->findChild<QLabel*>(QStringLiteral("service"))->text() == service)
                return row;
        }
        ADD_FAILURE() << service.toStdString();
        return rows.front();
    };
    MenuBarHitRow* alpha = rowFor(QStringLiteral("Alpha"));
    EXPECT_EQ(alpha->findChild<QLabel*>(QStringLiteral("username"))->text(), QStringLiteral("alice"));
    EXPECT_TRUE(alpha->hasCodeLine());
    EXPECT_FALSE(rowFor(QStringLiteral("Alpine"))->hasCodeLine());
    // The fixed clock lets the seconds on the row be compared exactly.
    EXPECT_EQ(alpha->findChild<QLabel*>(QStringLiteral("remaining"))->text(),
              QStringLiteral("%1 s").arg(TOTPLiveCode::at(TOTPAccount::parse(extraTotpURI), Clock::now()).remaining));

    const struct
    {
        const char* button;
        QString expected;
        QString label;
    } clicks[] = {
        { "copyUsername", QStringLiteral("alice"), QStringLiteral("Alpha · Username") },
        { "copyPassword", QStringLiteral("pw-alpha"), QStringLiteral("Alpha · Password") },
        { "copyCode", currentCode(), QStringLiteral("Alpha · Code") },
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.button);
        // Reset for each button, so every copy must finish the view once by itself.
        finished = 0;
        QTest::mouseClick(alpha->findChild<IconButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
        EXPECT_EQ(layers.pasteboard.contents, c.expected);
        // The newest copy is at the front, and its label names service and field, not the copied
        // text.
        EXPECT_EQ(services->clipboard().recentCopies().front().label, c.label);
        EXPECT_EQ(finished, 1);
    }

    // A password that does not open is not reported as copied, and the view stays.
    finished = 0;
    // Emptied first, so the check below would notice anything written by the failed copy.
    layers.pasteboard.contents.reset();
    QTest::mouseClick(rowFor(QStringLiteral("Alabaster"))->findChild<IconButton*>(QStringLiteral("copyPassword")),
                      Qt::LeftButton);
    EXPECT_FALSE(layers.pasteboard.contents);
    EXPECT_EQ(toast(), QStringLiteral("Password could not be opened. Nothing was copied."));
    EXPECT_EQ(finished, 0);
}

TEST_F(MenuBarExtraViewTest, NoMatchOffersTheQuickFormForTheQueryAsTyped)
{
    // The vault is not empty, so the missing hits come from the queries.
    add({ .service = QStringLiteral("Mail") });
    unlock();
    open();
    EXPECT_FALSE(shown("noMatch")) << "an empty query says nothing";
    EXPECT_FALSE(shown("resultsLabel"));

    // The link quotes the query with its outer spaces and tab, while the service given to the form
    // is trimmed. Two spaces count as a query but leave an empty service.
    const struct
    {
        QString query;
        QString link;
        QString service;
    } cases[] = {
        { QStringLiteral("  "), QStringLiteral("New Password for \u201C  \u201D\u2026"), QString() },
        { QStringLiteral(" Tom & Jerry\t"), QStringLiteral("New Password for \u201C Tom & Jerry\t\u201D\u2026"),
          QStringLiteral("Tom & Jerry") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        type(c.query);
        EXPECT_TRUE(view->results().empty());
        EXPECT_TRUE(shown("noMatch"));
        EXPECT_FALSE(shown("hint"));
        auto* link = widget<LinkButton>("newPasswordLink");
        EXPECT_EQ(link->text(), c.link);
        EXPECT_TRUE(link->shortcut().isEmpty()) << "an & in the query is no shortcut";
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_EQ(view->content(), MenuBarExtraView::Content::quickForm);
        // The optional must hold a value here, even for the blank query: an empty service means an
        // open form, while nullopt means no form.
        EXPECT_EQ(view->newPasswordService(), c.service);
        EXPECT_EQ(widget<QuickNewPasswordForm>("quickForm")->editor().service(), c.service);
        // Cancel leads back to the search, where the next query can be typed.
        QTest::mouseClick(widget<QPushButton>("cancel"), Qt::LeftButton);
        EXPECT_EQ(view->content(), MenuBarExtraView::Content::search);
    }

    // The generate button and Ctrl+G trim the same way.
    type(QStringLiteral("  github  "));
    QTest::mouseClick(widget<IconButton>("generate"), Qt::LeftButton);
    EXPECT_EQ(view->newPasswordService(), QStringLiteral("github"));
}

TEST_F(MenuBarExtraViewTest, QuickFormStaysThroughALockAndLeavesToTheSearch)
{
    unlock();
    // Both ways of building the view go through the same steps; they differ in what follows a
    // save.
    for (const bool finishing : { true, false }) {
        SCOPED_TRACE(finishing ? "Quick Access" : "tray popup");
        open(finishing);
        type(QStringLiteral("Forum"));
        QTest::keyClick(field(), Qt::Key_G, Qt::ControlModifier);
        ASSERT_EQ(view->content(), MenuBarExtraView::Content::quickForm);
        EXPECT_TRUE(shown("lock"));
        EXPECT_FALSE(shown("searchContent"));
        // Copied as text, because the form is destroyed by the lock below.
        const QString firstPassword = widget<QuickNewPasswordForm>("quickForm")->editor().password();

        // A lock keeps the form's service; the next unlock brings a new form.
        lock();
        EXPECT_EQ(view->content(), MenuBarExtraView::Content::locked);
        EXPECT_EQ(view->newPasswordService(), QStringLiteral("Forum"));
        // A widget given to deleteLater goes away when its deferred delete event is handled.
        // Handling those events now keeps a form that is merely waiting for deletion out of the
        // count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(view->findChildren<QuickNewPasswordForm*>().isEmpty()) << "no editor kept while locked";
        unlock();
        ASSERT_EQ(view->content(), MenuBarExtraView::Content::quickForm);
        // Looked up anew: the first form is gone, and its pointer must not be used.
        auto* form = widget<QuickNewPasswordForm>("quickForm");
        EXPECT_EQ(form->editor().service(), QStringLiteral("Forum"));
        // The service survives the lock, but the password does not: the new form makes its own.
        EXPECT_NE(form->editor().password(), firstPassword);

        // Escape belongs to the form: back to the search, which keeps its query.
        type(QStringLiteral("x"));
        QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("username")), QStringLiteral("zoe"));
        QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("username")), Qt::Key_Escape);
        EXPECT_EQ(view->content(), MenuBarExtraView::Content::search);
        // Escape must stop at the form. Had it reached the view's own handling, Quick Access would
        // have finished.
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(view->focusWidget(), field());
        // The typed username was dropped with the form, and no login was stored.
        EXPECT_TRUE(context().fetch<PassItem>().empty());

        // Saving copies the password and finishes, or returns to the search in the tray popup.
        type(QStringLiteral("Forum"));
        QTest::keyClick(field(), Qt::Key_G, Qt::ControlModifier);
        form = widget<QuickNewPasswordForm>("quickForm");
        QTest::keyClicks(form->findChild<QLineEdit*>(QStringLiteral("username")), QStringLiteral("zoe"));
        // Read before Return, since saving closes the form that holds it.
        const QString password = form->editor().password();
        QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("username")), Qt::Key_Return);
        EXPECT_EQ(layers.pasteboard.contents, password);
        EXPECT_EQ(finished, finishing ? 1 : 0);
        EXPECT_EQ(view->content(), MenuBarExtraView::Content::search);
        // Nullopt again after a save, so a later lock and unlock would not bring the form back.
        EXPECT_FALSE(view->newPasswordService());
        EXPECT_EQ(hitServices(), QStringList { QStringLiteral("Forum") }) << "the new login is found";
        // Empties the store for the second round, which expects no logins after Escape and one hit
        // after its own save.
        for (const auto& item : context().fetch<PassItem>())
            context().remove(item);
        context().save();
    }
}

TEST_F(MenuBarExtraViewTest, RecentCopiesNewestFirstAndTheClipboardStatus)
{
    add({ .service = QStringLiteral("github"), .password = QStringLiteral("pw") });
    unlock();
    // Without onFinish, so the view stays through the copies.
    open(false);
    EXPECT_FALSE(shown("recentLabel"));
    EXPECT_EQ(text("clipboardStatus"), QStringLiteral("Clipboard is clear"));

    // Six copies, each followed by a step of 30 s. Copy 6 is made 150 s after Copy 1, and the rows
    // show the ages at that moment: Copy 5 is 30 s old and Copy 2 is 120 s. The list holds five,
    // so Copy 1 drops out.
    for (int i = 1; i <= 6; ++i) {
        services->clipboard().copy(QStringLiteral("text"), QStringLiteral("Copy %1").arg(i));
        Clock::setFixedNow(Clock::now().addingSeconds(30));
    }
    EXPECT_TRUE(shown("recentLabel"));
    EXPECT_EQ(recentRows(),
              (QStringList { QStringLiteral("Copy 6 | now"), QStringLiteral("Copy 5 | 30 s ago"),
                             QStringLiteral("Copy 4 | 1 min ago"), QStringLiteral("Copy 3 | 1 min 30 s ago"),
                             QStringLiteral("Copy 2 | 2 min ago") }))
        << "ages as of the last copy";

    // A copy of a hit goes to the top, also while the hits are shown, and the footer counts down.
    type(QStringLiteral("git"));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(shown("hits"));
    EXPECT_EQ(recentRows().size(), 5);
    // The label reads "GitHub" although the service is stored as "github".
    EXPECT_EQ(recentRows().front(), QStringLiteral("GitHub · Password | now"));
    // The new copy brings the ages up to date: the clock moved 30 s after Copy 6, which read "now"
    // until then.
    EXPECT_EQ(recentRows()[1], QStringLiteral("Copy 6 | 30 s ago"));
    // The clock stands still, so the countdown shows the full delay.
    EXPECT_EQ(text("clipboardStatus"), QStringLiteral("Clipboard clears in 1 min"));

    // With clearing off, nothing is pending.
    layers.settings.setValue(SettingsKey::clipboardClearSeconds, 0);
    // Copies once more under the new setting, where a delay of 0 leaves no countdown to show.
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(text("clipboardStatus"), QStringLiteral("Clipboard is clear"));

    // Only the search shows them.
    lock();
    EXPECT_FALSE(shown("recentLabel"));
}

TEST(RelativeDateTextTest, WordsTheDistanceFromNow)
{
    // Passed to format as the reference, so this test needs no fixed clock.
    const Timestamp now = Timestamp::fromUnixSeconds(1'700'000'000);
    const struct
    {
        // Seconds from now: negative values lie in the past, positive ones in the future.
        double offset;
        // Parts of a second round up along the time line: 0.2 gives "in 1 s" and 59.5 gives a full
        // minute, while -45.7 becomes 45 s ago and -0.9 becomes "now". Units that are zero are
        // left out, as in "1 h ago", and three days and 5 s read as "3 d ago" without the seconds.
        QString expected;
    } cases[] = {
        { 0, QStringLiteral("now") },
        { -0.9, QStringLiteral("now") },
        { 0.2, QStringLiteral("in 1 s") },
        { 59.5, QStringLiteral("in 1 min") },
        { 45, QStringLiteral("in 45 s") },
        { -45.7, QStringLiteral("45 s ago") },
        { 90, QStringLiteral("in 1 min 30 s") },
        { -125, QStringLiteral("2 min 5 s ago") },
        { -3600, QStringLiteral("1 h ago") },
        { -5400, QStringLiteral("1 h 30 min ago") },
        { -3 * 86400 - 5, QStringLiteral("3 d ago") },
    };
    // The offset is printed when a case fails, as the cases carry no names.
    for (const auto& c : cases)
        EXPECT_EQ(RelativeDateText::format(now.addingSeconds(c.offset), now), c.expected) << c.offset;
}
