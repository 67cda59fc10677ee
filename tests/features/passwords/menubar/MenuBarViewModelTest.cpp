/*
 * Runs a MenuBarViewModel against a password store that each test fills for itself, and checks
 * what it finds, copies and forgets. A search goes through the fixture: the query is set on the
 * model, the items are fetched from the store, and results() turns them into rows. A row is then
 * handed back to copy() or totpAccount(), and the outcome is read from the fake pasteboard, the
 * recent copies and the current toast. The model keeps its query and a cache of opened texts
 * between calls, so the order of searches within a test matters wherever the cache is counted.
 */
#include "features/passwords/menubar/MenuBarViewModel.h"

#include "app/codes/TOTPLiveCode.h"
#include "support/FakeAppLayers.h"
#include "support/PasswordStore.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QSignalSpy>
#include <algorithm>

namespace {

// Has to stay a URI that yields an account: the tests assert hasCode on a login holding it, and
// use the same text under a foreign key to show that no code appears.
const QString menuTotpURI = QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME");

class MenuBarViewModelTest : public PasswordStoreTest
{
protected:
    // The fixed time is static state of Clock, so a time set in one test would reach the tests
    // after it unless it is cleared here.
    void TearDown() override
    {
        Clock::setFixedNow(std::nullopt);
        PasswordStoreTest::TearDown();
    }

    // What a hit row shows: "service | raw service | username".
    static QStringList shown(const std::vector<MenuBarViewModel::Result>& results)
    {
        QStringList rows;
        for (const auto& result : results)
            rows.append(result.service + QStringLiteral(" | ") + result.rawService + QStringLiteral(" | ")
                        + result.username);
        return rows;
    }

    // The query must be set first, as results() is given only the items and takes the query from
    // the model.
    std::vector<MenuBarViewModel::Result> search(const QString& query)
    {
        model.setQuery(query);
        return model.results(context().fetch<PassItem>());
    }

    // For tests that expect exactly one hit. With none, the failure is recorded and an empty
    // Result is returned, so front() is not called on an empty vector. ASSERT_EQ cannot be used
    // here because the function returns a value.
    MenuBarViewModel::Result only(const QString& query)
    {
        auto results = search(query);
        EXPECT_EQ(results.size(), 1u) << query.toStdString();
        return results.empty() ? MenuBarViewModel::Result {} : results.front();
    }

    // The order matters: the services are made from the layers, so the layers have to be built
    // before them and destroyed after them.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    MenuBarViewModel model;
};

} // namespace

TEST_F(MenuBarViewModelTest, FindsLiveLoginsByServiceNicknameOrUsername)
{
    add({ .service = QStringLiteral("github"),
          .username = QStringLiteral("alice@example.com"),
          .nickname = QStringLiteral("work") });
    add({ .service = QStringLiteral("My Bank"), .username = QStringLiteral("bob") });
    add({ .service = QStringLiteral("ebay"), .username = QStringLiteral("carol") });
    // Its name would match "trash", so only the deletion time can keep it out of the results.
    add({ .service = QStringLiteral("Mail Trash"), .username = QStringLiteral("dave"), .deletedAt = Clock::now() });
    // Written before services were sealed: only the plaintext service.
    auto legacy = std::make_shared<PassItem>(std::nullopt, std::nullopt, encryptString(QStringLiteral("erin")),
                                             encryptString(QStringLiteral("pw")), encryptString(QString()));
    legacy->service = QStringLiteral("Legacy Forum");
    context().insert(legacy);
    context().save();

    // Each expected row is in the format of shown(). For "  GIT\t" the blanks at the ends are
    // dropped and "GIT" meets "github" regardless of case; the row then gives the display name
    // "GitHub" beside the stored "github". "y b" is found inside "My Bank", while "mybank" is not,
    // as the space in the service counts.
    const struct
    {
        const char* name;
        QString query;
        QStringList expected;
    } cases[] = {
        { "upper case with spaces around", QStringLiteral("  GIT\t"), { "GitHub | github | alice@example.com" } },
        { "a known service named as the list writes it", QStringLiteral("EBAY"), { "EBay | ebay | carol" } },
        { "an unknown service as stored", QStringLiteral("bank"), { "My Bank | My Bank | bob" } },
        { "an inner space matches literally", QStringLiteral("y b"), { "My Bank | My Bank | bob" } },
        { "no space where the service has one", QStringLiteral("mybank"), {} },
        { "by username: service and username, not the nickname", QStringLiteral("BOB"), { "My Bank | My Bank | bob" } },
        { "by nickname", QStringLiteral("work"), { "GitHub | github | alice@example.com" } },
        { "Recently Deleted is left out", QStringLiteral("trash"), {} },
        { "legacy plaintext service", QStringLiteral("forum"), { "Legacy Forum | Legacy Forum | erin" } },
        { "several hits in the given order",
          QStringLiteral("b"),
          { "GitHub | github | alice@example.com", "My Bank | My Bank | bob", "EBay | ebay | carol" } },
        { "nothing", QStringLiteral("zzz"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(search(c.query)), c.expected);
    }
    // Compares pointers: the hit carries the very object that was inserted, not a copy of it.
    EXPECT_EQ(only(QStringLiteral("forum")).item, legacy);
    EXPECT_EQ(only(QStringLiteral("forum")).id, legacy->id);
}

TEST_F(MenuBarViewModelTest, AQueryOfSpacesOrTabsFindsNothingAndOpensNothing)
{
    add({ QStringLiteral("Mail") });
    add({ QStringLiteral("  ") });
    // An empty text is contained in every string, so both logins would be hits if a blank query
    // were searched for. The last query adds a no-break space and an em space, so trimming spaces
    // and tabs alone is not enough.
    for (const QString& query : { QString(), QStringLiteral("   "), QStringLiteral(" \t \u00A0\u2003") }) {
        EXPECT_TRUE(search(query).empty());
        EXPECT_EQ(model.textCache().count(), 0) << "nothing was opened";
    }
    // A line break is not trimmed, so it is searched for (and found nowhere).
    EXPECT_TRUE(search(QStringLiteral("\n")).empty());
    // This check must come last: the search for a line break does open texts, and the count would
    // no longer be 0 for the blank queries.
    EXPECT_GT(model.textCache().count(), 0);
}

TEST_F(MenuBarViewModelTest, ReturnsTheFirstSixHitsInTheOrderGiven)
{
    std::vector<std::shared_ptr<PassItem>> items;
    for (int i = 0; i < 10; ++i)
        items.push_back(add({ .service = QStringLiteral("Shop %1").arg(i), .order = i }));
    add({ QStringLiteral("Bakery") });
    // Puts the list in the order Shop 9 to Shop 0, against both the insertion and the order field,
    // so a model that sorted for itself would fail. The first six hits are then Shop 9 to Shop 4.
    std::reverse(items.begin(), items.end());
    model.setQuery(QStringLiteral("shop"));
    EXPECT_EQ(shown(model.results(items)),
              QStringList({ "Shop 9 | Shop 9 | user", "Shop 8 | Shop 8 | user", "Shop 7 | Shop 7 | user",
                            "Shop 6 | Shop 6 | user", "Shop 5 | Shop 5 | user", "Shop 4 | Shop 4 | user" }));
    // Shop 2 is eighth in the reversed list. It is still found, so the limit of six counts hits
    // and not the items looked at.
    model.setQuery(QStringLiteral("shop 2"));
    EXPECT_EQ(shown(model.results(items)), QStringList({ "Shop 2 | Shop 2 | user" }));
}

TEST_F(MenuBarViewModelTest, TheQueryAnnouncesOnlyRealChanges)
{
    QSignalSpy changed(&model, &MenuBarViewModel::queryChanged);
    // A new model already has an empty query, so this is no change. Of the two "git" calls below,
    // only the first is one.
    model.setQuery(QString());
    EXPECT_EQ(changed.count(), 0);
    model.setQuery(QStringLiteral("git"));
    model.setQuery(QStringLiteral("git"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(MenuBarViewModelTest, ALockForgetsTheQueryAndEveryOpenedText)
{
    add({ .service = QStringLiteral("Mail"), .totpURI = menuTotpURI });
    ASSERT_TRUE(only(QStringLiteral("mail")).hasCode);
    // Without something in the cache beforehand, the zeros after the lock would prove nothing.
    ASSERT_GT(model.textCache().count(), 0);
    // Created after the search, so the signal for "mail" is not counted and the single one
    // expected comes from the lock.
    QSignalSpy changed(&model, &MenuBarViewModel::queryChanged);

    emit VaultEvents::shared().vaultDidLock();
    // Checked straight after the emit with no event loop in between, so the model has to clear
    // itself before the signal returns.
    EXPECT_TRUE(model.query().isEmpty());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.textCache().count(), 0);
    EXPECT_EQ(model.textCache().plainCost(), 0);
    EXPECT_EQ(model.textCache().searchableCost(), 0);

    // The next search opens afresh.
    EXPECT_EQ(shown(search(QStringLiteral("mail"))), QStringList({ "Mail | Mail | user" }));
    EXPECT_GT(model.textCache().count(), 0);

    // A model that is gone does not hear the next lock.
    auto shortLived = std::make_unique<MenuBarViewModel>();
    shortLived.reset();
    // Nothing is asserted: the test passes if this emit does not reach the destroyed model. The
    // fixture's own model is still there and does hear it.
    emit VaultEvents::shared().vaultDidLock();
}

TEST_F(MenuBarViewModelTest, AFieldThatDoesNotOpenReadsEmptyAndIsNeverFound)
{
    const auto broken = add({ .service = QStringLiteral("Forum"), .username = QStringLiteral("frank") });
    // Sealed with a random key, the data is well formed but cannot be opened with the key the
    // store uses.
    broken->encryptedUsername = encryptData("frank", SymmetricKey::random());
    const auto lost = add({ QStringLiteral("Lost") });
    lost->encryptedService = encryptData("Lost", SymmetricKey::random());
    context().save();

    // The unopened username leaves the end of the row empty, but the login is still found by its
    // service.
    EXPECT_EQ(shown(search(QStringLiteral("forum"))), QStringList({ "Forum | Forum | " }));
    EXPECT_TRUE(search(QStringLiteral("frank")).empty());
    EXPECT_TRUE(search(QStringLiteral("lost")).empty());
}

TEST_F(MenuBarViewModelTest, CopiesAFieldUnderTheDisplayNameWithItsToast)
{
    add({ .service = QStringLiteral("github"),
          .username = QStringLiteral("alice"),
          .password = QStringLiteral("hunter2"),
          .totpURI = menuTotpURI });
    const MenuBarViewModel::Result hit = only(QStringLiteral("git"));
    ASSERT_TRUE(hit.hasCode);
    ASSERT_TRUE(model.totpAccount(hit));

    using Kind = MenuBarViewModel::CopyKind;
    // The labels say "GitHub" although "github" is stored, so they are built from the display
    // name.
    const struct
    {
        const char* name;
        Kind kind;
        QString text;
        QString label;
        QString toast;
    } cases[] = {
        { "username", Kind::username, "alice", "GitHub · Username", "Username copied" },
        { "password", Kind::password, "hunter2", "GitHub · Password", "Password copied" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(model.copy(c.kind, hit, *services));
        EXPECT_EQ(layers.pasteboard.contents, c.text);
        EXPECT_TRUE(layers.pasteboard.concealed);
        // The newest copy is at the front, so each round reads its own entry and not that of the
        // round before.
        EXPECT_EQ(services->clipboard().recentCopies().front().label, c.label);
        ASSERT_TRUE(services->toasts().current());
        EXPECT_TRUE(services->toasts().current()->message.startsWith(c.toast))
            << services->toasts().current()->message.toStdString();
    }

    // The code of the moment of the copy, whatever was drawn before.
    Clock::setFixedNow(Timestamp::fromUnixSeconds(1'000'000'000));
    const QString earlier = TOTPLiveCode::at(*model.totpAccount(hit), Clock::now()).code;
    Clock::setFixedNow(Timestamp::fromUnixSeconds(1'000'000'095));
    // The URI sets no period, so the usual 30 seconds apply: 1,000,000,000 falls in step
    // 33,333,333 and 1,000,000,095 in step 33,333,336. The assertion below stops the test should
    // both steps happen to give the same digits.
    const QString now = TOTPLiveCode::at(*model.totpAccount(hit), Clock::now()).code;
    ASSERT_NE(earlier, now);
    // The hit was taken before either time was set, so the code has to be worked out during the
    // copy.
    EXPECT_TRUE(model.copy(Kind::code, hit, *services));
    EXPECT_EQ(layers.pasteboard.contents, now);
    EXPECT_EQ(services->clipboard().recentCopies().front().label, QStringLiteral("GitHub · Code"));
    EXPECT_TRUE(services->toasts().current()->message.startsWith(QStringLiteral("Code copied")));
}

TEST_F(MenuBarViewModelTest, CopiesNothingFromAFieldThatDoesNotOpenOrACodeThatIsNotThere)
{
    const auto broken = add({ QStringLiteral("Broken") });
    // Only the password and the TOTP URI are replaced. The service still opens, so the login can
    // be found by name.
    broken->encryptedPassword = encryptData("lost", SymmetricKey::random());
    broken->encryptedTOTPURI = encryptData(menuTotpURI.toUtf8(), SymmetricKey::random());
    context().save();
    add({ QStringLiteral("Plain") });

    const MenuBarViewModel::Result brokenHit = only(QStringLiteral("broken"));
    EXPECT_FALSE(brokenHit.hasCode) << "an account that does not open shows no code";
    EXPECT_FALSE(model.copy(MenuBarViewModel::CopyKind::password, brokenHit, *services));
    EXPECT_FALSE(layers.pasteboard.contents);
    ASSERT_TRUE(services->toasts().current());
    EXPECT_EQ(services->toasts().current()->message,
              QStringLiteral("Password could not be opened. Nothing was copied."));

    const MenuBarViewModel::Result plainHit = only(QStringLiteral("plain"));
    EXPECT_FALSE(plainHit.hasCode);
    EXPECT_FALSE(model.totpAccount(plainHit));
    // Replaces the toast left by the failed password copy with a known text, so that any toast
    // raised by the code copies below would show.
    services->toasts().show(QStringLiteral("before"), QString());
    // Covers both ways to have no code: a URI that does not open and a login without one.
    for (const auto& hit : { brokenHit, plainHit })
        EXPECT_FALSE(model.copy(MenuBarViewModel::CopyKind::code, hit, *services));
    EXPECT_FALSE(layers.pasteboard.contents);
    EXPECT_TRUE(services->clipboard().recentCopies().isEmpty());
    EXPECT_EQ(services->toasts().current()->message, QStringLiteral("before")) << "no toast for a missing code";
}
