/*
 * Tests how VaultKeyStore creates, unlocks and tidies up the vault key, using a fake keychain, a
 * fake owner prompt, and real settings and data files. An unlock asks the owner first, then reads
 * the keychain item and keeps the key in currentVaultKey, which serves later unlocks. Creating a
 * key is refused while data on disk may still need a lost one. Launch housekeeping weighs the
 * launch flag against the files on disk to decide whether a key left in the keychain stays.
 */
#include "vault/lifecycle/VaultKeyStore.h"

#include "platform/keychain/KeychainError.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/Settings.h"
#include "support/ErrorMatchers.h"
#include "support/FakeKeychain.h"
#include "support/FakeOwnerAuthenticator.h"
#include "support/TestFiles.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultKeyStoreError.h"
#include "vault/records/PassGroup.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString service = VaultKeyStore::keychainService();
const QString account = VaultKeyStore::vaultKeyAccount;

// Runs the launch housekeeping to its end, settings flags included.
void runHousekeeping(VaultKeyStore& store)
{
    // The wait keeps processing events, so work that is posted back to this thread can finish. A
    // failed ASSERT ends only this helper, and the calling test goes on.
    const QFuture<void> done = store.runLaunchHousekeeping();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }));
}

class VaultKeyStoreTest : public ::testing::Test
{
protected:
    // Deletes the whole data home, so XDG_DATA_HOME must name a disposable folder. Tests that loop
    // call this by hand; it does not reset the keychain or the settings, which they have to clear
    // themselves.
    void SetUp() override
    {
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        QDir(dataHome).removeRecursively();
        currentVaultKey.clear();
    }
    void TearDown() override { currentVaultKey.clear(); }

    // The order matters: settings needs the folder's path, and store is built from the three
    // members before it.
    QTemporaryDir settingsDir;
    Settings settings { settingsDir.filePath(QStringLiteral("settings.conf")) };
    FakeKeychain keychain;
    FakeOwnerAuthenticator authenticator;
    VaultKeyStore store { keychain, authenticator, settings };
};

TEST_F(VaultKeyStoreTest, ItemsAreNamedAfterTheApplication)
{
    // The names are written out as literals because stored items are looked up by them: after a
    // change, a key already in the keychain would no longer be found.
    EXPECT_EQ(service, QStringLiteral("net.holmvarde.Moravelle-Mac"));
    // An empty argument gives a fixed fallback name, not an empty service.
    EXPECT_EQ(VaultKeyStore::serviceName(QString()), QStringLiteral("Wrenfield"));
    const KeychainQuery query = store.baseKeychainQuery(account);
    EXPECT_EQ(query.service, service);
    EXPECT_EQ(query.account, QStringLiteral("artceykiruiv.hdmsbooxg"));
    EXPECT_FALSE(query.accessGroup.has_value());
}

TEST_F(VaultKeyStoreTest, ProbeCountsAnItemItCannotReadAsPresent)
{
    struct Case
    {
        std::optional<KeychainStatus> failure;
        bool present;
    };
    // The item is there in all six cases; only the reported status changes. Statuses that mean the
    // item is locked away from the caller count as present, and those that give no sign of an item
    // count as absent.
    const Case cases[] = {
        { std::nullopt, true },
        { KeychainStatus::interactionNotAllowed, true },
        { KeychainStatus::authFailed, true },
        { KeychainStatus::itemNotFound, false },
        { KeychainStatus::missingEntitlement, false },
        { KeychainStatus::internalFailure, false },
    };
    keychain.put(service, account, QByteArray(32, 'k'));
    for (const Case& c : cases) {
        keychain.failure = c.failure;
        EXPECT_EQ(store.keychainItemExistsWithoutUI(account), c.present)
            << static_cast<int>(c.failure.value_or(KeychainStatus::success));
    }
    // Probing must not ask the owner for anything, whatever the keychain answers.
    EXPECT_EQ(authenticator.prompts, 0);
}

TEST_F(VaultKeyStoreTest, CreatingTheKeyNeverReplacesAnExistingOne)
{
    store.createVaultKeyIfNeeded();
    const std::optional<QByteArray> first = keychain.value(service, account);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), 32);
    EXPECT_EQ(keychain.items.begin()->second.access, KeychainAccess::userPresence);

    // Neither a second creation nor a direct add with other bytes may throw or replace the first
    // key. A replaced key would leave data sealed with the first one unreadable.
    store.createVaultKeyIfNeeded();
    store.addProtectedKeychainItem(QByteArray(32, 'x'), account, std::nullopt, KeychainAccess::userPresence);
    EXPECT_EQ(keychain.value(service, account), first);
    EXPECT_EQ(keychain.items.size(), 1u);
}

TEST_F(VaultKeyStoreTest, KeychainFailuresCarryTheirStatus)
{
    keychain.failure = KeychainStatus::missingEntitlement;
    EXPECT_TRUE(throwsCase<KeychainError>([&] { store.createVaultKeyIfNeeded(); }, KeychainError::missingEntitlement));
    keychain.failure.reset();
    // This context was never authenticated. Without an item the read reports itemNotFound, and
    // once the item exists the same read reports authFailed, so a missing item is not mistaken for
    // a refused one.
    AuthenticationContext context;
    EXPECT_TRUE(throwsCase<KeychainError>([&] { store.readProtectedKeychainItem(account, std::nullopt, context); },
                                          KeychainError::itemNotFound));
    keychain.put(service, account, QByteArray(32, 'k'));
    EXPECT_TRUE(throwsCase<KeychainError>([&] { store.readProtectedKeychainItem(account, std::nullopt, context); },
                                          KeychainError::authFailed));
}

TEST_F(VaultKeyStoreTest, UnlockingReadsTheKeyOnlyAfterTheOwnerAuthenticated)
{
    const QByteArray stored(32, 'k');
    keychain.put(service, account, stored);

    const SymmetricKey key = store.unlockVaultKey(QStringLiteral("unlock your Moravelle vault"));
    EXPECT_EQ(key.bytes(), QByteArrayView(stored));
    EXPECT_EQ(authenticator.prompts, 1);
    EXPECT_EQ(authenticator.lastReason, QStringLiteral("unlock your Moravelle vault"));
    ASSERT_TRUE(currentVaultKey.hasKey());

    // The key in memory is returned without touching the keychain or asking again.
    const int reads = keychain.reads;
    const int probes = keychain.probes;
    // The reason differs from the first call, yet the counts taken above must not move, which
    // shows that the key came from memory.
    EXPECT_EQ(store.unlockVaultKey(QStringLiteral("again")), key);
    EXPECT_EQ(keychain.reads, reads);
    EXPECT_EQ(keychain.probes, probes);
    EXPECT_EQ(authenticator.prompts, 1);
}

TEST_F(VaultKeyStoreTest, UnlockFailuresLeaveTheSlotEmpty)
{
    // No key item: no prompt at all.
    EXPECT_TRUE(throwsCase<CryptoError>([&] { store.unlockVaultKey(QStringLiteral("r")); }, CryptoError::keyMissing));
    EXPECT_EQ(authenticator.prompts, 0);

    keychain.put(service, account, QByteArray(32, 'k'));
    // The item exists now, so the owner is asked. The read count of 0 below shows that cancelling
    // stops the unlock before the keychain item is read.
    authenticator.outcome = OwnerAuthenticationError::userCancel;
    EXPECT_TRUE(throwsCase<OwnerAuthenticationError>([&] { store.unlockVaultKey(QStringLiteral("r")); },
                                                     OwnerAuthenticationError::userCancel));
    EXPECT_EQ(keychain.reads, 0);
    EXPECT_FALSE(currentVaultKey.hasKey());

    // A damaged item (not a 256-bit key) never reaches memory.
    authenticator.outcome.reset();
    // 16 bytes make a 128-bit key, half the required length. The error is the same keyMissing as
    // for an absent item.
    keychain.put(service, account, QByteArray(16, 'k'));
    EXPECT_TRUE(throwsCase<CryptoError>([&] { store.unlockVaultKey(QStringLiteral("r")); }, CryptoError::keyMissing));
    EXPECT_FALSE(currentVaultKey.hasKey());
}

TEST_F(VaultKeyStoreTest, TheContextIsInvalidatedAfterTheRead)
{
    keychain.put(service, account, QByteArray(32, 'k'));
    AuthenticationContext context;
    // Authenticates the context, reads the item and then invalidates the context. The item is
    // still stored, so the authFailed below comes from the spent context and not from a missing
    // key.
    store.loadVaultKeyData(QStringLiteral("r"), context);
    EXPECT_FALSE(context.isAuthenticated());
    EXPECT_TRUE(throwsCase<KeychainError>([&] { store.readProtectedKeychainItem(account, std::nullopt, context); },
                                          KeychainError::authFailed));
}

// A key is made only where nothing on disk needs the old one.
TEST_F(VaultKeyStoreTest, NoNewKeyWhileVaultDataExists)
{
    enum class Data
    {
        none,
        emptyStore,
        storeWithARecord,
        sharedSettingsOnly,
        sealedSnapshot,
        vaultEntry,
    };
    struct Case
    {
        const char* name;
        Data data;
        bool created;
    };
    // A store file or a settings file alone does not block a new key. A saved record, a sealed
    // file or anything in the vault folder does, because a new key could not open it.
    const Case cases[] = {
        { "nothing on disk", Data::none, true },
        { "a store without records", Data::emptyStore, true },
        { "plain settings in the group folder", Data::sharedSettingsOnly, true },
        { "a store with a record", Data::storeWithARecord, false },
        { "a sealed file shared with the plug-in", Data::sealedSnapshot, false },
        { "a file in the vault folder", Data::vaultEntry, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // SetUp leaves the keychain alone, so a key created by an earlier case is removed here;
        // otherwise it would count as this case's result.
        keychain.items.clear();
        // Declared outside the branches so that the store is still open when the key store looks
        // at the disk.
        std::shared_ptr<ModelContainer> container;
        if (c.data == Data::emptyStore || c.data == Data::storeWithARecord)
            container = makeVaultContainer();
        if (c.data == Data::storeWithARecord) {
            container->mainContext().insert(std::make_shared<PassGroup>(QByteArray("sealed name")));
            container->mainContext().save();
        }
        if (c.data == Data::sharedSettingsOnly)
            writeFile(AppPaths::groupDir() + QStringLiteral("/PasswordAutoFill/group.conf"), "[General]\n");
        if (c.data == Data::sealedSnapshot)
            writeFile(AppPaths::groupDir() + QStringLiteral("/PasswordAutoFill/credentials.enc"), "sealed");
        if (c.data == Data::vaultEntry)
            writeFile(AppPaths::vaultDir() + QStringLiteral("/recordings.json"), "sealed");

        // The check and the creation have to agree: a key may be created exactly where no vault
        // data is found.
        EXPECT_EQ(VaultKeyStore::vaultDataExists(), !c.created);
        if (c.created) {
            store.createVaultKeyIfNeeded();
        } else {
            EXPECT_TRUE(throwsCase<VaultKeyStoreError>([&] { store.createVaultKeyIfNeeded(); },
                                                       VaultKeyStoreError::vaultKeyNotFound));
        }
        // In the refused cases this also shows that nothing was added before the error was thrown.
        EXPECT_EQ(keychain.value(service, account).has_value(), c.created);
    }
}

TEST_F(VaultKeyStoreTest, AKeyringThatCannotAnswerGetsNoNewKey)
{
    // The probe's own failure, not a key created beside an item it could not see.
    struct FailingProbe : FakeKeychain
    {
        // Unlike itemNotFound, this status leaves open whether a key exists, so the store has to
        // pass the error on and add nothing.
        KeychainStatus probe(const KeychainQuery&) override { return KeychainStatus::internalFailure; }
    } failing;
    VaultKeyStore failingStore { failing, authenticator, settings };
    EXPECT_TRUE(
        throwsCase<KeychainError>([&] { failingStore.createVaultKeyIfNeeded(); }, KeychainError::internalFailure));
    EXPECT_EQ(failing.adds, 0);
}

// Launches in order on one settings file and one keychain.
TEST_F(VaultKeyStoreTest, LaunchHousekeeping)
{
    enum class Data
    {
        none,
        storeFile,
        emptyStoreFile,
        vaultEntry
    };
    struct Case
    {
        const char* name;
        // No value means the flag is absent from the settings, which has to act like false: both
        // count as a first launch.
        std::optional<bool> hasLaunched;
        Data data;
        bool keyBefore;
        bool keyAfter;
        bool onboardingAfter;
    };
    // On a first launch a key without data is dropped, and an empty store file does not count as
    // data. In the third case the flag is unset and the file has 0 bytes, so the key goes; in the
    // fourth the file has content, so it stays. Onboarding is marked only where an earlier launch
    // and a key come together.
    const Case cases[] = {
        { "first launch, left-over key, no data", std::nullopt, Data::none, true, false, false },
        { "first launch, flag false, no data", false, Data::none, true, false, false },
        { "first launch, empty store file", std::nullopt, Data::emptyStoreFile, true, false, false },
        { "first launch with a store file", std::nullopt, Data::storeFile, true, true, false },
        { "first launch with vault files", std::nullopt, Data::vaultEntry, true, true, false },
        { "second launch with a key", true, Data::storeFile, true, true, true },
        { "second launch without a key", true, Data::none, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        keychain.items.clear();
        settings.remove(VaultKeyStore::hasLaunchedKey);
        settings.remove(VaultKeyStore::hasCompletedOnboardingKey);
        if (c.hasLaunched)
            settings.setValue(VaultKeyStore::hasLaunchedKey, *c.hasLaunched);
        if (c.keyBefore)
            keychain.put(service, account, QByteArray(32, 'k'));
        // Stored under an empty service name, unlike the vault key, and expected to be gone after
        // every launch, first or not.
        keychain.put(QString(), VaultKeyStore::legacyPasscodeAccount, "1234", KeychainAccess::unrestricted);
        // A key in memory before the launch makes it visible below whether housekeeping cleared
        // it.
        currentVaultKey.store(SymmetricKey::random());
        if (c.data == Data::storeFile)
            writeFile(AppPaths::groupDir() + QStringLiteral("/Vault.store"), "SQLite format 3");
        if (c.data == Data::emptyStoreFile)
            writeFile(AppPaths::groupDir() + QStringLiteral("/Vault.store"), QByteArray());
        if (c.data == Data::vaultEntry)
            writeFile(AppPaths::vaultDir() + QStringLiteral("/Tarnwick/A.imgenc"), "x");

        runHousekeeping(store);

        EXPECT_EQ(keychain.value(service, account).has_value(), c.keyAfter);
        EXPECT_FALSE(keychain.value(QString(), VaultKeyStore::legacyPasscodeAccount).has_value());
        EXPECT_TRUE(settings.boolean(VaultKeyStore::hasLaunchedKey));
        EXPECT_EQ(settings.boolean(VaultKeyStore::hasCompletedOnboardingKey), c.onboardingAfter);
        // The key in memory survives only if the flag was already true. A first launch clears it
        // even where vault files keep the keychain item.
        EXPECT_EQ(currentVaultKey.hasKey(), c.hasLaunched.value_or(false));
        EXPECT_EQ(authenticator.prompts, 0);
    }
}

TEST_F(VaultKeyStoreTest, OnboardingIsMarkedOnTheSecondLaunchOnly)
{
    runHousekeeping(store);
    store.createVaultKeyIfNeeded();
    // Creating the key does not mark onboarding by itself; it takes another launch that finds both
    // the launch flag and the key.
    EXPECT_FALSE(settings.boolean(VaultKeyStore::hasCompletedOnboardingKey));
    runHousekeeping(store);
    EXPECT_TRUE(settings.boolean(VaultKeyStore::hasCompletedOnboardingKey));
    // Once set, later launches do not probe for it again.
    const int probes = keychain.probes;
    runHousekeeping(store);
    EXPECT_TRUE(settings.boolean(VaultKeyStore::hasCompletedOnboardingKey));
    EXPECT_EQ(keychain.probes, probes);
    // The key was made after the first launch, so the two launches that followed must have left it
    // alone.
    EXPECT_TRUE(keychain.value(service, account).has_value());
}

} // namespace
