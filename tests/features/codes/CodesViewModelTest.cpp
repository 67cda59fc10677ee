/*
 * Tests the model that turns stored logins into the cards of the codes page, without any widgets.
 * Items go into the test store sealed with the vault key; `shownServices` fetches them afresh and
 * passes them through `cards`, so order, filtering, unsealing and the current search are checked
 * together. The search, selection and copied properties are checked through their change signals.
 * The copied badge runs on a fake timeline, so its delay passes only when a test advances it.
 */
#include "features/codes/CodesViewModel.h"

#include "support/FakeTimeline.h"
#include "support/PasswordStore.h"
#include "vault/crypto/AesGcm.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

// `%1` appears twice, so the issuer lands both before the colon and in the `issuer` parameter:
// ("Issuer", "someone") gives `totp/Issuer:someone?...&issuer=Issuer`. Nothing is percent-encoded
// here, so callers pass names that are valid in a link as they stand.
QString totpURI(const QString& issuer, const QString& account)
{
    return QStringLiteral("otpauth://totp/%1:%2?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=%1")
        .arg(issuer, account);
}

class CodesViewModelTest : public PasswordStoreTest
{
protected:
    // The cards' names, in their order.
    QStringList shownServices()
    {
        QStringList out;
        for (const auto& card : model.cards(context().fetch<PassItem>()))
            out.append(card.service);
        return out;
    }

    std::shared_ptr<PassItem> addCode(const QString& service, qint64 order,
                                      const QString& issuer = QStringLiteral("Issuer"),
                                      const QString& account = QStringLiteral("someone"))
    {
        return add({ .service = service, .order = order, .totpURI = totpURI(issuer, account) });
    }

    // Declared before the model, whose timer comes from it; members are destroyed in reverse, so
    // the timeline also outlives the model.
    FakeTimeline timeline;
    CodesViewModel model { timeline.makeTimer() };
};

} // namespace

TEST_F(CodesViewModelTest, CardsAreTheLiveLoginsWithAReadableAccountLowestOrderFirst)
{
    // Added out of order, so the expected list can only come from sorting by `order`. The item
    // without a code has order 0 and would lead the list if it were shown.
    addCode(QStringLiteral("Five"), 5);
    addCode(QStringLiteral("One"), 1);
    addCode(QStringLiteral("Three"), 3);
    add({ .service = QStringLiteral("No code"), .order = 0 });
    const auto trashed = add({ .service = QStringLiteral("Trashed"),
                               .order = 2,
                               .deletedAt = Clock::now(),
                               .totpURI = totpURI(QStringLiteral("T"), QStringLiteral("t")) });
    // Sealed URIs that do not give an account: no card, and no error.
    const QByteArray otherKeys = AesGcm::seal(QByteArray("otpauth://totp/X:x?secret=GEZDGNBV"), SymmetricKey::random());
    // The five cases are sealed text that is no link, a link of another type than `totp`, bytes
    // that were never sealed, a valid seal under a different key, and a value that is present but
    // empty.
    for (const std::optional<QByteArray>& unreadable :
         { std::optional(encryptString(QStringLiteral("not a link"))),
           std::optional(encryptString(QStringLiteral("otpauth://hotp/X:x?secret=GEZDGNBV"))),
           std::optional(QByteArray(20, 'x')), std::optional(otherKeys), std::optional(QByteArray()) }) {
        const auto item = addCode(QStringLiteral("Unreadable"), 4);
        // Replaces the good link that `addCode` has just sealed, so nothing but this field keeps
        // the item off the list.
        item->encryptedTOTPURI = unreadable;
        context().save();
    }

    EXPECT_EQ(shownServices(), QStringList({ "One", "Three", "Five" }));

    // Restored, it comes back at its place.
    trashed->deletedAt.reset();
    context().save();
    EXPECT_EQ(shownServices(), QStringList({ "One", "Trashed", "Three", "Five" }));

    // Locking forgets what was opened; nothing opens again until the key is back.
    currentVaultKey.clear();
    // The key is cleared first, so nothing can be opened again between the signal and the checks.
    // The signal is what empties the cache.
    emit VaultEvents::shared().vaultDidLock();
    EXPECT_EQ(model.textCache().count(), 0);
    EXPECT_EQ(shownServices(), QStringList());
    // No signal announces the key's return. The full list shows that failures met while locked are
    // not remembered.
    currentVaultKey.store(key);
    EXPECT_EQ(shownServices(), QStringList({ "One", "Trashed", "Three", "Five" }));
}

TEST_F(CodesViewModelTest, ACardNamesItsServiceAsTheListDoesAndCarriesTheAccount)
{
    // This link has no `issuer` parameter, so "Shop" must be read from the part before the colon.
    // It also sets `digits` and `period` itself, and the card has to carry both.
    const auto known
        = add({ .service = QStringLiteral("work ebay"),
                .order = 1,
                .totpURI = QStringLiteral("otpauth://totp/Shop:ann?secret=GEZDGNBVGY3TQOJQ&digits=8&period=60") });
    // A login from before fields were sealed keeps its service as plain text.
    const auto legacy = addCode(QString(), 2);
    // With the sealed field absent, the plain `service` is used, both as display name and as
    // `rawService`.
    legacy->encryptedService.reset();
    legacy->service = QStringLiteral("Old Mail");
    context().save();

    const auto cards = model.cards(context().fetch<PassItem>());
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].id, known->id);
    EXPECT_EQ(cards[0].service, QStringLiteral("EBay")) << "the known name, first letter upper-cased";
    EXPECT_EQ(cards[0].rawService, QStringLiteral("work ebay"));
    EXPECT_EQ(cards[0].account.issuer, QStringLiteral("Shop"));
    EXPECT_EQ(cards[0].account.account, QStringLiteral("ann"));
    EXPECT_EQ(cards[0].account.digits, 8);
    EXPECT_EQ(cards[0].account.period, 60);
    EXPECT_EQ(cards[1].service, QStringLiteral("Old Mail"));
    EXPECT_EQ(cards[1].rawService, QStringLiteral("Old Mail"));
}

TEST_F(CodesViewModelTest, SearchLooksAtTheNameTheAccountAndTheIssuerOnly)
{
    add({ .service = QStringLiteral("work ebay"),
          .username = QStringLiteral("hidden-user"),
          .nickname = QStringLiteral("hidden-nick"),
          .order = 1,
          .totpURI = totpURI(QStringLiteral("Marketplace"), QStringLiteral("Ann.Lee")) });
    addCode(QStringLiteral("Bank"), 2, QStringLiteral("Northbank"), QStringLiteral("bob"));
    // An empty issuer must neither drop the card nor disturb the search.
    addCode(QStringLiteral("Mail"), 3, QString(), QStringLiteral("carol"));

    // Spaces and tabs are trimmed at both ends and case is ignored, so "  bank\t" finds Bank and a
    // search of only blanks finds everything. "MARKET" finds EBay through its issuer, "ann.LEE"
    // through its account.
    const struct
    {
        QString search;
        QStringList shown;
    } cases[] = {
        { QString(), { "EBay", "Bank", "Mail" } },
        { QStringLiteral(" \t "), { "EBay", "Bank", "Mail" } },
        { QStringLiteral("EBA"), { "EBay" } },
        { QStringLiteral("  bank\t"), { "Bank" } },
        { QStringLiteral("ann.LEE"), { "EBay" } },
        { QStringLiteral("MARKET"), { "EBay" } },
        { QStringLiteral("northbank"), { "Bank" } },
        { QStringLiteral("a"), { "EBay", "Bank", "Mail" } },
        // The service as typed is not searched, only its display name; nor are username and nickname.
        { QStringLiteral("work"), {} },
        { QStringLiteral("hidden"), {} },
        // Line breaks are not trimmed.
        { QStringLiteral("\nmail"), {} },
        { QStringLiteral("zzz"), {} },
    };
    for (const auto& c : cases) {
        model.setSearchText(c.search);
        EXPECT_EQ(shownServices(), c.shown) << c.search.toStdString();
    }
}

TEST_F(CodesViewModelTest, PropertiesAnnounceOnlyRealChanges)
{
    QSignalSpy search(&model, &CodesViewModel::searchTextChanged);
    QSignalSpy selected(&model, &CodesViewModel::selectedIDChanged);
    QSignalSpy copied(&model, &CodesViewModel::copiedIDChanged);
    const QUuid id = QUuid::createUuid();

    model.setSearchText(QStringLiteral("a"));
    model.setSearchText(QStringLiteral("a"));
    model.setSelectedID(id);
    model.setSelectedID(id);
    model.setCopiedID(id);
    model.setCopiedID(id);
    EXPECT_EQ(search.count(), 1);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(copied.count(), 1);
    // Clearing a set value is a change too, so both counts go from 1 to 2.
    model.setSelectedID(std::nullopt);
    model.setSearchText(QString());
    EXPECT_EQ(search.count(), 2);
    EXPECT_EQ(selected.count(), 2);
}

TEST_F(CodesViewModelTest, CopiedStaysUntilTheDelayAfterTheLatestCopy)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    QSignalSpy changes(&model, &CodesViewModel::copiedIDChanged);

    // A is copied at 0 ms and B at 1000 ms, so the badge ends at 1000 + 1600 = 2600 ms. The three
    // changes are to A, to B and to none; a leftover reset from A would have struck at 1600 ms.
    model.markCopied(a);
    EXPECT_EQ(model.copiedID(), a);
    timeline.advance(1000ms);
    model.markCopied(b);
    EXPECT_EQ(model.copiedID(), b) << "moves at once";
    // A's reset (due at 1.6 s) must not clear B's badge.
    timeline.advance(1599ms);
    EXPECT_EQ(model.copiedID(), b);
    timeline.advance(1ms);
    EXPECT_EQ(model.copiedID(), std::nullopt);
    EXPECT_EQ(changes.count(), 3);

    // A second copy of the same card starts the time again.
    model.markCopied(a);
    timeline.advance(1000ms);
    // At 2000 ms the badge is still there although the first copy's time ran out at 1600 ms; it
    // goes at 1000 + 1600 = 2600 ms.
    model.markCopied(a);
    timeline.advance(1000ms);
    EXPECT_EQ(model.copiedID(), a);
    timeline.advance(600ms);
    EXPECT_EQ(model.copiedID(), std::nullopt);
}
