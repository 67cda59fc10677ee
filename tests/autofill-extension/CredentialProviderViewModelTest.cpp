/*
 * Runs the view model with a fake keychain and a fake owner, while snapshots go through a real
 * shared folder. prepare unlocks, reads the snapshot and leaves the key, the logins sorted by
 * title and a mode; the requested services and the search text then divide those logins into
 * suggested and other. A failure leaves an error text and neither logins nor key, and a request
 * given up midway changes none of the results already there. credentialForRecord does an unlock of
 * its own, while credentialMatching needs the key an earlier prepare left behind.
 */
#include "autofill-extension/CredentialProviderViewModel.h"

#include "autofill-extension/SharedFolder.h"
#include "common/UuidText.h"
#include "platform/auth/OwnerAuthenticationError.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/VaultKeyItem.h"
#include "support/FakeKeychain.h"
#include "support/FakeOwnerAuthenticator.h"
#include "vault/crypto/AesGcm.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace CredentialProviderViewModelTestDetail {

// The password follows from the title, so logins can be told apart by it. For the code address
// nullopt means none, while an empty string still counts as having one.
AutoFillCredential login(const QString& title, std::optional<QString> domain = std::nullopt,
                         std::optional<QString> totp = std::nullopt, const QString& username = QStringLiteral("me"))
{
    return { QUuid::createUuid(), title, username, QStringLiteral("pw-") + title, std::move(domain), std::move(totp) };
}

QStringList titles(const QList<AutoFillCredential>& credentials)
{
    QStringList result;
    for (const auto& credential : credentials)
        result.append(credential.title);
    return result;
}

// Keeps the event loop running while it waits, so steps that finish on this thread can do so. The
// timeout is 60 seconds and EXPECT doesn't stop there: for a future with a value, result() then
// blocks until one arrives. With void there is nothing to fetch.
template<typename T> T wait(QFuture<T> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

} // namespace CredentialProviderViewModelTestDetail

using namespace CredentialProviderViewModelTestDetail;

class CredentialProviderViewModelTest : public ::testing::Test
{
protected:
    // The failure table calls this again to undo its changes, so it has to work on a used fixture:
    // it sets the flag and overwrites the key item with the same key.
    void SetUp() override
    {
        folder.setEnabled(true);
        keychain.items[FakeKeychain::Key { VaultKeyItem::service, VaultKeyItem::account, VaultKeyItem::accessGroup }]
            = FakeKeychain::Item { QByteArray(key.bytes().toByteArray()), KeychainAccess::userPresence };
    }

    // Writes the snapshot before the model reads it and returns once the request has ended.
    void prepare(const QList<AutoFillCredential>& logins, const QStringList& services = {}, bool codes = false)
    {
        folder.write(logins, key);
        wait(model.prepare(services, codes));
    }

    SharedFolder folder;
    SymmetricKey key = SymmetricKey::random();
    FakeKeychain keychain;
    FakeOwnerAuthenticator owner;
    // Declared last because it is built on the keychain and the owner, and so destroyed before
    // them.
    CredentialProviderViewModel model { AutoFillAuthenticationService(keychain, owner) };
};

TEST_F(CredentialProviderViewModelTest, LoadsTheLoginsSortedByTitleWithoutRegardToCase)
{
    // Attached before prepare, so no change of mode is missed.
    QSignalSpy modes(&model, &CredentialProviderViewModel::modeChanged);
    // A case-sensitive sort would give Alpha, Banana, alpha, apple, beta. Alpha and alpha differ
    // only in case and come out in the order they were written.
    prepare({ login(QStringLiteral("beta")), login(QStringLiteral("Alpha")), login(QStringLiteral("alpha")),
              login(QStringLiteral("Banana")), login(QStringLiteral("apple")) });
    EXPECT_EQ(model.mode(), CredentialProviderViewModel::Mode::accounts);
    EXPECT_EQ(titles(model.credentials()),
              (QStringList { QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("apple"),
                             QStringLiteral("Banana"), QStringLiteral("beta") }));
    EXPECT_TRUE(model.hasKey());
    EXPECT_EQ(owner.lastReason, QStringLiteral("fill your saved password"));
    EXPECT_EQ(modes.size(), 1) << "loading was the mode already";

    // Set only so that reset has a search to clear.
    model.setSearchText(QStringLiteral("x"));
    model.reset();
    EXPECT_EQ(model.mode(), CredentialProviderViewModel::Mode::loading);
    EXPECT_TRUE(model.credentials().isEmpty());
    EXPECT_TRUE(model.searchText().isEmpty());
    EXPECT_FALSE(model.hasKey());
}

// Which logins are suggested for the services asked about, which are listed apart, and what a
// search keeps.
TEST_F(CredentialProviderViewModelTest, SuggestsTheLoginsOfTheRequestedSitesAndTheirSubdomains)
{
    // "Code only" shares its site with "Example" but has a code address, though an empty one, so
    // it tells the code list from the password list. "Mail" sits on a subdomain to test in which
    // direction sites match.
    const QList<AutoFillCredential> logins {
        login(QStringLiteral("Example"), QStringLiteral("example.com")),
        login(QStringLiteral("Mail"), QStringLiteral("mail.example.org"), QStringLiteral("otpauth://totp/x?secret=A")),
        login(QStringLiteral("No site")),
        login(QStringLiteral("Code only"), QStringLiteral("example.com"), QString()),
    };
    struct Case
    {
        QStringList services;
        QString search;
        bool codes;
        QStringList suggested;
        QStringList other;
    };
    // A login is suggested when the requested host is its domain or lies below it:
    // login.example.com finds example.com, but badexample.com has no dot before the match, and
    // example.org doesn't find mail.example.org. Bare hosts match in any case, ftp addresses
    // don't. The search is trimmed, ignores case and looks at title, user name and site: "ME"
    // keeps all four through the user name, and " MAIL.Example " keeps only Mail. It narrows the
    // suggestions as well.
    const Case cases[] = {
        { {}, {}, false, {}, { "Code only", "Example", "Mail", "No site" } },
        { { "https://login.example.com/path" }, {}, false, { "Code only", "Example" }, { "Mail", "No site" } },
        { { "https://badexample.com" }, {}, false, {}, { "Code only", "Example", "Mail", "No site" } },
        { { "ftp://example.com" }, {}, false, {}, { "Code only", "Example", "Mail", "No site" } },
        { { "EXAMPLE.com" }, {}, false, { "Code only", "Example" }, { "Mail", "No site" } },
        { { "not a site", "http://mail.example.org" }, {}, false, { "Mail" }, { "Code only", "Example", "No site" } },
        { { "example.org" }, {}, false, {}, { "Code only", "Example", "Mail", "No site" } },
        { { "example.com" }, "   ", false, { "Code only", "Example" }, { "Mail", "No site" } },
        { { "example.com" }, " MAIL.Example ", false, {}, { "Mail" } },
        { {}, "ME", false, {}, { "Code only", "Example", "Mail", "No site" } },
        { {}, "site", false, {}, { "No site" } },
        { { "example.com" }, {}, true, { "Code only" }, { "Mail" } },
    };
    folder.write(logins, key);
    for (const Case& c : cases) {
        wait(model.prepare(c.services, c.codes));
        // Set in every case, even when empty, so the search of the case before doesn't carry over.
        model.setSearchText(c.search);
        const QString label
            = c.services.join(u',') + u'|' + c.search + (c.codes ? QStringLiteral("|codes") : QString());
        EXPECT_EQ(titles(model.suggestedCredentials()), c.suggested) << label.toStdString();
        EXPECT_EQ(titles(model.otherCredentials()), c.other) << label.toStdString();
    }
}

TEST_F(CredentialProviderViewModelTest, FindsARecordOnlyByItsUpperCaseIdentifier)
{
    const AutoFillCredential mail = login(QStringLiteral("Mail"), QStringLiteral("mail.example.org"));
    folder.write({ login(QStringLiteral("Other")), mail }, key);
    // No prepare has run: the lookup unlocks and reads the snapshot by itself. The identifier is
    // compared as text, so the same UUID in lower case finds nothing.
    EXPECT_EQ(wait(model.credentialForRecord(UuidText::format(mail.id), false)), mail);
    EXPECT_EQ(wait(model.credentialForRecord(UuidText::format(mail.id).toLower(), false)), std::nullopt);

    owner.outcome = OwnerAuthenticationError::userCancel;
    // A cancel gives nullopt just like a missing record; the caller has to ask
    // wasAuthenticationCancelled to tell them apart.
    EXPECT_EQ(wait(model.credentialForRecord(UuidText::format(mail.id), true)), std::nullopt);
    EXPECT_TRUE(model.wasAuthenticationCancelled());
}

TEST_F(CredentialProviderViewModelTest, MatchingRereadsTheSnapshotAndChecksUserAndSite)
{
    AutoFillCredential mail = login(QStringLiteral("Mail"), QStringLiteral("example.org"));
    // Leaves the key in the model, which the lookups below use without another prompt.
    prepare({ mail, login(QStringLiteral("No site")) });
    mail.password = QStringLiteral("changed in the application");
    folder.write({ mail }, key);

    EXPECT_EQ(model.credentialMatching(mail.id, std::nullopt, std::nullopt), mail) << "the new password";
    EXPECT_EQ(model.credentialMatching(mail.id, QStringLiteral("me"), QStringLiteral("https://www.example.org")), mail);
    EXPECT_EQ(model.credentialMatching(mail.id, QStringLiteral("Me"), std::nullopt), std::nullopt);
    EXPECT_EQ(model.credentialMatching(mail.id, std::nullopt, QStringLiteral("https://notexample.org")), std::nullopt);
    EXPECT_EQ(model.credentialMatching(QUuid::createUuid(), std::nullopt, std::nullopt), std::nullopt);

    // An unreadable snapshot is reported as no match here, not as an exception.
    folder.writeRaw("damaged");
    EXPECT_EQ(model.credentialMatching(mail.id, std::nullopt, std::nullopt), std::nullopt);
    model.reset();
    // A good file again, so only the key dropped by reset can explain the empty result.
    folder.write({ mail }, key);
    EXPECT_EQ(model.credentialMatching(mail.id, std::nullopt, std::nullopt), std::nullopt) << "no key";
}

TEST_F(CredentialProviderViewModelTest, EveryFailureBecomesOneTextAndClearsTheLogins)
{
    const QString unlockText = QStringLiteral("Moravelle couldn't be unlocked. Try again.");
    const QString snapshotText
        = QStringLiteral("Open Moravelle and unlock it once, so AutoFill can see your passwords.");
    // Shared by the cases where the file is there but can't be decrypted or decoded.
    const QString otherText = QStringLiteral("Open Moravelle, unlock it, and turn on Password AutoFill in Settings.");
    // arrange breaks one thing after a prepare that worked, so each case starts with logins and a
    // key that the failure has to clear.
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        QString text;
        bool cancelled = false;
    };
    // All authentication failures share one text; only the three cancels also set the cancelled
    // flag, which lets the controller cancel the request instead of showing an error. A missing
    // file and an unsupported version share another text.
    const Case cases[] = {
        { "flag off", [&] { folder.setEnabled(false); },
          QStringLiteral("Open Moravelle and turn on Password AutoFill in Settings.") },
        { "user cancel", [&] { owner.outcome = OwnerAuthenticationError::userCancel; }, unlockText, true },
        { "system cancel", [&] { owner.outcome = OwnerAuthenticationError::systemCancel; }, unlockText, true },
        { "app cancel", [&] { owner.outcome = OwnerAuthenticationError::appCancel; }, unlockText, true },
        { "failed", [&] { owner.outcome = OwnerAuthenticationError::authenticationFailed; }, unlockText },
        { "no login password", [&] { owner.hasLoginPassword = false; }, unlockText },
        { "no key item", [&] { keychain.items.clear(); },
          QStringLiteral("Moravelle couldn't read its vault key. Open Moravelle, unlock it, and try again.") },
        { "no snapshot", [&] { QFile::remove(AutoFillSharedStore().directory() + "/credentials.enc"); }, snapshotText },
        { "version 2", [&] { folder.write({}, key, 2); }, snapshotText },
        { "another key", [&] { folder.write({}, SymmetricKey::random()); }, otherText },
        { "short file", [&] { folder.writeRaw("short"); }, otherText },
        { "not a snapshot", [&] { folder.writeRaw(AesGcm::seal("[]", key)); }, otherText },
    };
    for (const Case& c : cases) {
        prepare({ login(QStringLiteral("a")) });
        ASSERT_EQ(model.credentials().size(), 1);
        c.arrange();
        wait(model.prepare({ QStringLiteral("example.com") }, false));
        EXPECT_EQ(model.mode(), CredentialProviderViewModel::Mode::error) << c.name;
        EXPECT_EQ(model.errorMessage(), c.text) << c.name;
        EXPECT_EQ(model.wasAuthenticationCancelled(), c.cancelled) << c.name;
        EXPECT_TRUE(model.credentials().isEmpty()) << c.name;
        EXPECT_FALSE(model.hasKey()) << c.name;
        // The services asked about are kept although the request failed.
        EXPECT_EQ(model.requestedServices(), QStringList { QStringLiteral("example.com") }) << c.name;
        // Undoes the arrangement: the owner's settings here, the flag and the key item in SetUp,
        // and the snapshot when the next turn's prepare writes a new one.
        owner.outcome.reset();
        owner.hasLoginPassword = true;
        SetUp();
    }
    // Checked on the mapping itself, since no arrangement above leads to this error.
    EXPECT_EQ(CredentialProviderViewModel::errorMessage(
                  std::make_exception_ptr(AutoFillStoreError(AutoFillStoreError::unavailable))),
              QStringLiteral("Moravelle can't reach its AutoFill data. Open Moravelle and turn Password AutoFill on "
                             "again."));
}

TEST_F(CredentialProviderViewModelTest, AGivenUpRequestLeavesNoTrace)
{
    prepare({ login(QStringLiteral("a")) });
    // Keeps the prompt open, so the request can be given up while the unlock is still running.
    owner.hold = true;
    const AutoFillCancellation cancellation = std::make_shared<std::atomic<bool>>(false);
    // Not waited for here: it can't finish before the owner is released.
    QFuture<void> running = model.prepare({ QStringLiteral("example.com") }, true, cancellation);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.showing(); }, 60000));
    EXPECT_EQ(model.mode(), CredentialProviderViewModel::Mode::loading);
    // Set before the prompt is released, so the unlock finds it on its way back from the owner.
    cancellation->store(true);
    owner.release();
    wait(running);
    // Giving up is not an error, so the mode stays at loading and no text appears. The one login
    // from the first prepare is still there: a new request leaves the old list alone until it has
    // a result.
    EXPECT_EQ(model.mode(), CredentialProviderViewModel::Mode::loading);
    EXPECT_EQ(model.credentials().size(), 1) << "untouched";
    EXPECT_TRUE(model.errorMessage().isEmpty());
}
