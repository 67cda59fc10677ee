// Runs against a real keyring daemon on a bus of its own, never the user's keyring.
#include "platform/keychain/SecretServiceKeychain.h"

#include "platform/auth/AuthenticationContext.h"
#include "support/FakeKeychain.h"
#include "support/FakeOwnerAuthenticator.h"
#include "support/KeyringDaemon.h"

#include <QtConcurrent>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The keychain under test is built with this group and uses it for items added without one.
const QString group = QStringLiteral("TEAM.example.group");
// Another program's item with the same attribute values under a schema of its own.
const SecretSchema foreignSchema = {
    "org.example.Other",
    SECRET_SCHEMA_NONE,
    {
        { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Names no access group. The foreign item in the delete test carries the same service and account,
// so only the schema tells the two apart.
const KeychainQuery vaultKey { QStringLiteral("net.holmvarde.Moravelle-Mac"), QStringLiteral("vault"), std::nullopt };

// Gives each test a keychain on a private daemon. The keychain is constructed before SetUp starts
// that daemon, so it has to find the service when it is first called, not in its constructor.
class SecretServiceKeychainTest : public ::testing::Test
{
protected:
    // Every test gets a new keyring daemon with an empty, unlocked login keyring.
    void SetUp() override
    {
        // A machine that cannot run the daemon skips the test, while a daemon that fails to start
        // makes it fail.
        if (!daemon.skipReason.isEmpty())
            GTEST_SKIP() << daemon.skipReason.toStdString();
        ASSERT_TRUE(daemon.start()) << daemon.error.toStdString();
    }

    // Declared before the keychain, so it is destroyed after it.
    KeyringDaemon daemon;
    SecretServiceKeychain keychain { group };
    FakeOwnerAuthenticator owner;
};

TEST_F(SecretServiceKeychainTest, AddNeverReplacesAnExistingItem)
{
    EXPECT_EQ(keychain.probe(vaultKey), KeychainStatus::itemNotFound);
    const QByteArray first(32, '\x01');
    EXPECT_EQ(keychain.add(vaultKey, first, KeychainAccess::unrestricted), KeychainStatus::success);
    // The second value differs from the first, so the read below shows which of the two was kept.
    EXPECT_EQ(keychain.add(vaultKey, QByteArray(32, '\x02'), KeychainAccess::unrestricted),
              KeychainStatus::duplicateItem);
    const KeychainReadResult read = keychain.read(vaultKey, nullptr);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.value, first);

    // Without a group the item went into the default group, where a query naming it finds it.
    KeychainQuery inGroup = vaultKey;
    inGroup.accessGroup = group;
    EXPECT_EQ(keychain.probe(inGroup), KeychainStatus::success);
    inGroup.accessGroup = QStringLiteral("other.group");
    EXPECT_EQ(keychain.probe(inGroup), KeychainStatus::itemNotFound);
}

// The same item is read with different contexts: none or a fresh one gives authFailed, one that
// forbids interaction gives interactionNotAllowed, and one the owner has authenticated gives the
// value.
TEST_F(SecretServiceKeychainTest, UserPresenceItemsNeedAnAuthenticatedContext)
{
    const QByteArray key(32, '\x7f');
    ASSERT_EQ(keychain.add(vaultKey, key, KeychainAccess::userPresence), KeychainStatus::success);

    EXPECT_EQ(keychain.read(vaultKey, nullptr).status, KeychainStatus::authFailed);
    AuthenticationContext fresh;
    EXPECT_EQ(keychain.read(vaultKey, &fresh).status, KeychainStatus::authFailed);
    AuthenticationContext noPrompt;
    noPrompt.setInteractionNotAllowed(true);
    EXPECT_EQ(keychain.read(vaultKey, &noPrompt).status, KeychainStatus::interactionNotAllowed);

    AuthenticationContext authenticated;
    owner.authenticate(authenticated, QStringLiteral("test"));
    const KeychainReadResult read = keychain.read(vaultKey, &authenticated);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.value, key);

    // Invalidating takes the authentication back, so the context that worked a moment ago is
    // refused.
    authenticated.invalidate();
    EXPECT_EQ(keychain.read(vaultKey, &authenticated).status, KeychainStatus::authFailed);
}

TEST_F(SecretServiceKeychainTest, ALockedItemIsPresentButNotReadWithoutPrompting)
{
    ASSERT_EQ(keychain.add(vaultKey, QByteArray(32, 'k'), KeychainAccess::unrestricted), KeychainStatus::success);
    ASSERT_TRUE(daemon.lockLoginCollection());
    // A probe needs no secret, so the lock does not hide that the item exists.
    EXPECT_EQ(keychain.probe(vaultKey), KeychainStatus::success);
    AuthenticationContext noPrompt;
    noPrompt.setInteractionNotAllowed(true);
    EXPECT_EQ(keychain.read(vaultKey, &noPrompt).status, KeychainStatus::interactionNotAllowed);
    // Adding again while locked still finds the item and keeps it.
    EXPECT_EQ(keychain.add(vaultKey, QByteArray(32, 'x'), KeychainAccess::unrestricted), KeychainStatus::duplicateItem);
    // A listing of a locked keyring is not an empty one.
    const KeychainReadAllResult all = keychain.readAll(vaultKey.service);
    // The status is what tells a locked keyring from an empty service, since the list of values is
    // empty in both cases.
    EXPECT_EQ(all.status, KeychainStatus::interactionNotAllowed);
    EXPECT_TRUE(all.values.isEmpty());
}

TEST_F(SecretServiceKeychainTest, DeleteRemovesOnlyThisApplicationsItems)
{
    GError* error = nullptr;
    // Stored directly through libsecret, which records the schema name with the item and matches
    // on it in later searches.
    ASSERT_TRUE(secret_password_store_sync(&foreignSchema, SECRET_COLLECTION_DEFAULT, "other", "theirs", nullptr,
                                           &error, "service", "net.holmvarde.Moravelle-Mac", "account", "vault",
                                           nullptr));

    // With only the foreign item in the keyring, the vault key counts as absent for both probing
    // and removing.
    EXPECT_EQ(keychain.probe(vaultKey), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.remove(vaultKey), KeychainStatus::itemNotFound);
    ASSERT_EQ(keychain.add(vaultKey, QByteArray(32, 'k'), KeychainAccess::unrestricted), KeychainStatus::success);
    EXPECT_EQ(keychain.remove(vaultKey), KeychainStatus::success);
    EXPECT_EQ(keychain.probe(vaultKey), KeychainStatus::itemNotFound);

    // Nor does listing, changing or deleting every item of the service reach theirs.
    EXPECT_EQ(keychain.add(vaultKey, QByteArray(32, 'k'), KeychainAccess::unrestricted), KeychainStatus::success);
    EXPECT_EQ(keychain.readAll(vaultKey.service).values, QList<QByteArray> { QByteArray(32, 'k') });
    EXPECT_EQ(keychain.update(vaultKey, "changed"), KeychainStatus::success);
    // An empty account stands for every account of the service. The second call finds nothing
    // left, although the foreign item with this service name is still there.
    EXPECT_EQ(keychain.remove({ vaultKey.service, QString(), std::nullopt }), KeychainStatus::success);
    EXPECT_EQ(keychain.remove({ vaultKey.service, QString(), std::nullopt }), KeychainStatus::itemNotFound);

    // Looked up under its own schema, the foreign item must still hold its first value after the
    // update and the deletions.
    gchar* theirs = secret_password_lookup_sync(&foreignSchema, nullptr, &error, "service",
                                                "net.holmvarde.Moravelle-Mac", "account", "vault", nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_STREQ(theirs, "theirs");
    // The string belongs to the caller and has to go back through libsecret's own free function.
    secret_password_free(theirs);
}

// The desktop starts the daemon again after it died; the keychain carries on with the new one
// rather than failing until the program restarts. Called on a worker, as the program calls it:
// there nothing ever tells the library's objects that the daemon went away.
TEST_F(SecretServiceKeychainTest, AfterTheDaemonRestartsTheNextCallsSucceed)
{
    // Runs the call on a pool thread and blocks until it is done, so the test thread handles no
    // events in the meantime.
    const auto onWorker = [](auto call) { return QtConcurrent::run(call).result(); };
    const QByteArray key(32, '\x11');
    ASSERT_EQ(onWorker([&] { return keychain.add(vaultKey, key, KeychainAccess::unrestricted); }),
              KeychainStatus::success);
    // This read makes sure the keychain has already worked with the first daemon, so the restart
    // hits a connection in use rather than an unused one.
    ASSERT_EQ(onWorker([&] { return keychain.read(vaultKey, nullptr); }).status, KeychainStatus::success);

    ASSERT_TRUE(daemon.restart()) << daemon.error.toStdString();
    const KeychainReadResult read = onWorker([&] { return keychain.read(vaultKey, nullptr); });
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.value, key);

    // After the second restart the first call is an add instead of a read, so writing has to
    // recover by itself too.
    ASSERT_TRUE(daemon.restart()) << daemon.error.toStdString();
    const KeychainQuery other { vaultKey.service, QStringLiteral("other"), std::nullopt };
    EXPECT_EQ(onWorker([&] { return keychain.add(other, QByteArray(32, '\x22'), KeychainAccess::unrestricted); }),
              KeychainStatus::success);
    EXPECT_EQ(onWorker([&] { return keychain.read(other, nullptr); }).value, QByteArray(32, '\x22'));
    EXPECT_EQ(onWorker([&] { return keychain.remove(vaultKey); }), KeychainStatus::success);
    EXPECT_EQ(onWorker([&] { return keychain.probe(vaultKey); }), KeychainStatus::itemNotFound);
}

// A keyring opened with a password that no longer matches (the session started with another
// one) shows its items only as digests of their attributes, until it is unlocked.
TEST_F(SecretServiceKeychainTest, AKeyringThatStartsLockedKeepsTheItemAsItIs)
{
    const QByteArray stored(32, '\x5a');
    // Guarded by user presence, so the reads below can meet two separate barriers: the item's own
    // restriction and the keyring's lock.
    ASSERT_EQ(keychain.add(vaultKey, stored, KeychainAccess::userPresence), KeychainStatus::success);
    const KeychainQuery otherAccount { vaultKey.service, QStringLiteral("someone-else"), std::nullopt };
    GError* error = nullptr;
    // A foreign item under another account of the same service, to be told apart from ours while
    // the keyring is locked.
    ASSERT_TRUE(secret_password_store_sync(&foreignSchema, SECRET_COLLECTION_DEFAULT, "other", "theirs", nullptr,
                                           &error, "service", qPrintable(otherAccount.service), "account",
                                           qPrintable(otherAccount.account), nullptr));
    daemon.stop();
    // The stored keyring is still there, but this password does not open it, so it stays locked.
    ASSERT_TRUE(daemon.start("not-the-keyring-password")) << daemon.error.toStdString();

    EXPECT_EQ(keychain.probe(vaultKey), KeychainStatus::success);
    // A look-alike of another program is not taken for ours, locked or not.
    EXPECT_EQ(keychain.probe(otherAccount), KeychainStatus::itemNotFound);
    // Nothing is added beside or over it, whatever the keyring's unlock prompt does.
    EXPECT_EQ(keychain.add(vaultKey, QByteArray(32, 'x'), KeychainAccess::userPresence), KeychainStatus::duplicateItem);

    AuthenticationContext noPrompt;
    noPrompt.setInteractionNotAllowed(true);
    EXPECT_EQ(keychain.read(vaultKey, &noPrompt).status, KeychainStatus::interactionNotAllowed);
    // The item's own restriction holds while locked: refused before any unlock prompt.
    AuthenticationContext fresh;
    EXPECT_EQ(keychain.read(vaultKey, &fresh).status, KeychainStatus::authFailed);
    // Here nobody answers the keyring's prompt, as if the owner dismissed it.
    AuthenticationContext authenticated;
    owner.authenticate(authenticated, QStringLiteral("test"));
    // The authenticated context satisfies the item's own restriction, so the call gets as far as
    // the unlock prompt and reports its dismissal.
    EXPECT_EQ(keychain.read(vaultKey, &authenticated).status, KeychainStatus::userCanceled);
    // Removing and updating take no context, yet they need the keyring open as well and end at the
    // same prompt.
    EXPECT_EQ(keychain.remove(vaultKey), KeychainStatus::userCanceled);
    EXPECT_EQ(keychain.update(vaultKey, QByteArray(32, 'x')), KeychainStatus::userCanceled);
    // Listing reports the lock instead of a dismissed prompt.
    EXPECT_EQ(keychain.readAll(vaultKey.service).status, KeychainStatus::interactionNotAllowed);

    daemon.stop();
    // The usual password opens the keyring again. Reading the first value then proves that the
    // refused add, update and remove left the item as it was.
    ASSERT_TRUE(daemon.start()) << daemon.error.toStdString();
    const KeychainReadResult read = keychain.read(vaultKey, &authenticated);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.value, stored);
}

// Listing a service, changing a value and deleting a whole service, the same on the keyring and
// on the fake that the other tests use.
class KeychainServiceItemsTest : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter picks the implementation: true starts a daemon and uses the real keychain,
    // false uses the fake and needs no daemon, so those runs are not skipped where the daemon is
    // missing.
    void SetUp() override
    {
        if (!GetParam()) {
            keychain = std::make_unique<FakeKeychain>();
            return;
        }
        daemon.emplace();
        if (!daemon->skipReason.isEmpty())
            GTEST_SKIP() << daemon->skipReason.toStdString();
        ASSERT_TRUE(daemon->start()) << daemon->error.toStdString();
        keychain = std::make_unique<SecretServiceKeychain>(group);
    }

    // Sorted because the tests do not rely on the order in which items are listed.
    QList<QByteArray> sortedValues(const QString& service)
    {
        const KeychainReadAllResult all = keychain->readAll(service);
        EXPECT_EQ(all.status, KeychainStatus::success);
        QList<QByteArray> values = all.values;
        std::sort(values.begin(), values.end());
        return values;
    }

    const QString pairings = QStringLiteral("app.link-pairing");
    const KeychainQuery first { pairings, QStringLiteral("A"), std::nullopt };
    // Lies in another group than first, so listing or deleting the service has to reach across
    // groups.
    const KeychainQuery second { pairings, QStringLiteral("B"), QStringLiteral("other.group") };
    // Shares its account with first, and its service name is a prefix of the other one, so a loose
    // match on either would show.
    const KeychainQuery elsewhere { QStringLiteral("app"), QStringLiteral("A"), std::nullopt };
    // Empty in the runs on the fake. Declared before the keychain so that the daemon outlives it.
    std::optional<KeyringDaemon> daemon;
    std::unique_ptr<Keychain> keychain;
};

TEST_P(KeychainServiceItemsTest, ReadAllGivesEveryReadableItemOfTheServiceAlone)
{
    EXPECT_EQ(sortedValues(pairings), QList<QByteArray> {}) << "none is an empty success";
    ASSERT_EQ(keychain->add(first, "one", KeychainAccess::unrestricted), KeychainStatus::success);
    ASSERT_EQ(keychain->add(second, "two", KeychainAccess::unrestricted), KeychainStatus::success);
    ASSERT_EQ(keychain->add(elsewhere, "other service", KeychainAccess::unrestricted), KeychainStatus::success);
    // An item that needs the owner is left out of the listing and does not turn its status into a
    // failure.
    ASSERT_EQ(keychain->add({ pairings, QStringLiteral("C"), std::nullopt }, "guarded", KeychainAccess::userPresence),
              KeychainStatus::success);

    // Of the four items added, one belongs to another service and one is guarded, which leaves
    // two.
    EXPECT_EQ(sortedValues(pairings), (QList<QByteArray> { "one", "two" }));
}

TEST_P(KeychainServiceItemsTest, UpdateChangesOnlyTheValueOfAnExistingItem)
{
    EXPECT_EQ(keychain->update(first, "new"), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->probe(first), KeychainStatus::itemNotFound) << "an update never adds";

    ASSERT_EQ(keychain->add(first, "old", KeychainAccess::unrestricted), KeychainStatus::success);
    ASSERT_EQ(keychain->add(elsewhere, "kept", KeychainAccess::unrestricted), KeychainStatus::success);
    EXPECT_EQ(keychain->update(first, "new"), KeychainStatus::success);
    EXPECT_EQ(keychain->read(first, nullptr).value, "new");
    EXPECT_EQ(keychain->read(elsewhere, nullptr).value, "kept");
    EXPECT_EQ(sortedValues(pairings), QList<QByteArray> { "new" }) << "still one item";
    // Still in the group it was added to.
    KeychainQuery inDefaultGroup = first;
    // The two implementations have different default groups, so the expected name depends on which
    // one is running.
    inDefaultGroup.accessGroup = dynamic_cast<FakeKeychain*>(keychain.get()) ? FakeKeychain::defaultGroup : group;
    EXPECT_EQ(keychain->probe(inDefaultGroup), KeychainStatus::success);

    ASSERT_EQ(keychain->add(second, "guarded", KeychainAccess::userPresence), KeychainStatus::success);
    // An update has no context to authenticate with, so a guarded item refuses it. The
    // authenticated read below shows that the old value stayed.
    EXPECT_EQ(keychain->update(second, "new"), KeychainStatus::authFailed);
    AuthenticationContext authenticated;
    FakeOwnerAuthenticator().authenticate(authenticated, QStringLiteral("test"));
    EXPECT_EQ(keychain->read(second, &authenticated).value, "guarded");
}

TEST_P(KeychainServiceItemsTest, RemoveWithoutAnAccountDeletesTheWholeService)
{
    ASSERT_EQ(keychain->add(first, "one", KeychainAccess::unrestricted), KeychainStatus::success);
    // Guarded on purpose: unlike reading or updating, deleting asks for no authentication.
    ASSERT_EQ(keychain->add(second, "two", KeychainAccess::userPresence), KeychainStatus::success);
    ASSERT_EQ(keychain->add(elsewhere, "kept", KeychainAccess::unrestricted), KeychainStatus::success);

    // No account and no group, so it covers first in the default group as well as second in the
    // other one.
    const KeychainQuery wholeService { pairings, QString(), std::nullopt };
    EXPECT_EQ(keychain->remove(wholeService), KeychainStatus::success);
    EXPECT_EQ(keychain->probe(first), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->probe(second), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->read(elsewhere, nullptr).value, "kept");
    // With nothing left to delete, the same call reports itemNotFound rather than success.
    EXPECT_EQ(keychain->remove(wholeService), KeychainStatus::itemNotFound);
}

// Runs each test of the suite twice, so the fake cannot drift from the keyring's behaviour on
// these points unnoticed.
INSTANTIATE_TEST_SUITE_P(KeyringAndFake, KeychainServiceItemsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The name becomes the end of the test's name, so a failure shows
                             // Keyring or Fake instead of an index.
                             return info.param ? std::string("Keyring") : std::string("Fake");
                         });

} // namespace
