/*
 * Drives the vault lock service through unlocking, locking, idle timeouts and system events, then
 * checks its state, the loaded key, its counters and the events it announces. An unlock finishes
 * asynchronously, so the tests start one and spin the event loop until a state or message arrives,
 * whereas lock() is checked right after the call. currentVaultKey and VaultEvents::shared() are
 * global, so a service built inside a test acts on the same key and reaches the same spies as the
 * fixture's own. The keyring test runs the service on a real Secret Service daemon, and the last
 * test maps errors to texts without a service.
 */
#include "vault/lifecycle/VaultLockService.h"

#include "platform/events/SystemEvents.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/DefaultSettings.h"
#include "support/KeyringDaemon.h"
#include "support/LockServiceFixture.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/SharedPhotosDirectory.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/lifecycle/VaultKeyStoreError.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using State = VaultLockService::State;
using namespace std::chrono_literals;

const QString keyService = VaultKeyStore::keychainService();
const QString keyAccount = VaultKeyStore::vaultKeyAccount;

class VaultLockServiceTest : public ::testing::Test, public LockServiceFixture
{
protected:
    // At 20 ms, about five idle passes fit into the 100 ms for which the idle tests expect the
    // vault to stay unlocked.
    VaultLockServiceTest() { idleCheckInterval = 20ms; }

    VaultLockService& service() { return lockService(); }

    // Returns void because ASSERT_TRUE requires it. A timeout marks the test as failed and ends
    // this helper, not the test that called it.
    void unlockNow()
    {
        service().unlock();
        ASSERT_TRUE(waitForState(State::unlocked));
    }

    // Both spies are connected before a test body runs and count from there, so tests that lock or
    // unlock repeatedly compare running totals. They listen to the shared object and therefore
    // also count what a second service announces.
    QSignalSpy didLock { &VaultEvents::shared(), &VaultEvents::vaultDidLock };
    QSignalSpy didUnlock { &VaultEvents::shared(), &VaultEvents::vaultDidUnlock };
};

TEST_F(VaultLockServiceTest, StartsLockedAndProbesForTheVaultWithoutPrompting)
{
    EXPECT_EQ(service().state(), State::locked);
    EXPECT_FALSE(service().hasVault());
    EXPECT_EQ(service().unlockGeneration(), 0);

    keychain.put(keyService, keyAccount, QByteArray(32, 'k'));
    // Nothing is asked of this second service after its construction, so hasVault() can only turn
    // true through its own probe, whose answer arrives by way of the event loop.
    VaultLockService withKey(keyStore, events, idle, settings, clipboard);
    EXPECT_TRUE(QTest::qWaitFor([&] { return withKey.hasVault(); }));
    EXPECT_EQ(withKey.state(), State::locked);
    // The probe must learn that the key exists without reading it, since it has to work with no
    // owner prompt.
    EXPECT_EQ(authenticator.prompts, 0);
    EXPECT_EQ(keychain.reads, 0);
}

TEST_F(VaultLockServiceTest, FirstUnlockCreatesTheKeyAndUnlocks)
{
    QSignalSpy generation(&service(), &VaultLockService::unlockGenerationChanged);
    unlockNow();
    const std::optional<QByteArray> stored = keychain.value(keyService, keyAccount);
    ASSERT_TRUE(stored.has_value());
    ASSERT_TRUE(currentVaultKey.hasKey());
    // The key in use has to be the one that was stored; a mismatch would leave data sealed now
    // unreadable after the next unlock.
    EXPECT_EQ(currentVaultKey.load()->bytes(), QByteArrayView(*stored));
    EXPECT_TRUE(service().hasVault());
    EXPECT_EQ(service().unlockGeneration(), 1);
    EXPECT_EQ(generation.count(), 1);
    EXPECT_EQ(didUnlock.count(), 1);
    EXPECT_EQ(authenticator.prompts, 1);
    EXPECT_EQ(authenticator.lastReason, QStringLiteral("unlock your Moravelle vault"));
    EXPECT_TRUE(service().errorMessage().isEmpty());
}

TEST_F(VaultLockServiceTest, ASecondUnlockWhileUnlockingIsIgnored)
{
    keychain.put(keyService, keyAccount, QByteArray(32, 'k'));
    // Holding the prompt open keeps the service in unlocking, so the second call certainly arrives
    // in the middle of the first.
    authenticator.hold = true;
    service().unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.showing(); }));
    service().unlock();
    EXPECT_EQ(service().state(), State::unlocking);
    authenticator.release();
    ASSERT_TRUE(waitForState(State::unlocked));
    // A second unlock that had merely been queued would show up during this wait; without it the
    // counts could be checked too early.
    QTest::qWait(50);
    EXPECT_EQ(authenticator.prompts, 1);
    EXPECT_EQ(service().unlockGeneration(), 1);
    EXPECT_EQ(didUnlock.count(), 1);
}

TEST_F(VaultLockServiceTest, UnlockWhileUnlockedAsksNothingAndCountsAgain)
{
    unlockNow();
    // Keeps hold of the first key so that its bytes can be compared after the second unlock.
    const VaultKeySlot::KeyPointer key = currentVaultKey.load();
    QSignalSpy states(&service(), &VaultLockService::stateChanged);
    service().unlock();
    // The state was unlocked to begin with, so this wait proves something only together with the
    // two state changes counted below: they show that unlock() went to unlocking before it
    // returned.
    ASSERT_TRUE(waitForState(State::unlocked));
    // Through unlocking and back.
    ASSERT_EQ(states.count(), 2);
    // Prompts and reads stay at the 1 left by the first unlock, so the loaded key was reused. The
    // generation and the unlock event still go from 1 to 2, which lets observers treat this as a
    // fresh unlock.
    EXPECT_EQ(authenticator.prompts, 1);
    EXPECT_EQ(keychain.reads, 1);
    EXPECT_EQ(service().unlockGeneration(), 2);
    EXPECT_EQ(didUnlock.count(), 2);
    // Compares the keys themselves, not the pointers, so replacing the object with an equal key
    // would pass.
    EXPECT_EQ(*currentVaultKey.load(), *key);
}

TEST_F(VaultLockServiceTest, FailedUnlocksShowTheirMessage)
{
    struct Case
    {
        const char* name;
        bool hasLoginPassword;
        // Empty means that the owner authenticates successfully.
        std::optional<OwnerAuthenticationError::Code> authentication;
        // Empty means that the keychain works. At most one of the two failures is set in a row, so
        // the message can be traced to a single cause.
        std::optional<KeychainStatus> keychainFailure;
        // Empty for the three cancellations, which are the owner's or the system's choice and not
        // an error to report.
        QString message;
    };
    const Case cases[] = {
        { "user cancel", true, OwnerAuthenticationError::userCancel, std::nullopt, QString() },
        { "system cancel", true, OwnerAuthenticationError::systemCancel, std::nullopt, QString() },
        { "app cancel", true, OwnerAuthenticationError::appCancel, std::nullopt, QString() },
        { "wrong password", true, OwnerAuthenticationError::authenticationFailed, std::nullopt,
          QStringLiteral("Your login password was not accepted.") },
        { "no login password", false, std::nullopt, std::nullopt,
          QStringLiteral("Set a login password for this computer to protect your vault.") },
        { "no keyring", true, std::nullopt, KeychainStatus::missingEntitlement,
          QStringLiteral("This copy of Moravelle can't use the keyring. Make sure a Secret Service keyring is "
                         "running in your session.") },
        { "keyring error", true, std::nullopt, KeychainStatus::internalFailure,
          QStringLiteral("The keyring reported an error (-26276).") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is put back for each case, so a failure comes from the case itself and not from
        // a missing key.
        keychain.items.clear();
        keychain.put(keyService, keyAccount, QByteArray(32, 'k'));
        authenticator.hasLoginPassword = c.hasLoginPassword;
        authenticator.outcome = c.authentication;
        keychain.failure = c.keychainFailure;
        service().unlock();
        // Works because unlock() leaves locked before it returns; otherwise the wait would end at
        // once on the state left by the preceding case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service().state() == State::locked; }, 5000));
        EXPECT_EQ(service().errorMessage(), c.message);
        EXPECT_FALSE(currentVaultKey.hasKey());
    }
    // One service runs all the cases, so these totals cover the whole table. A failed unlock that
    // falls back to locked is not announced as a lock either, because the vault was never open.
    EXPECT_EQ(service().unlockGeneration(), 0);
    EXPECT_EQ(didUnlock.count(), 0);
    EXPECT_EQ(didLock.count(), 0);
}

TEST_F(VaultLockServiceTest, NoLoginPasswordCreatesNoKey)
{
    authenticator.hasLoginPassword = false;
    service().unlock();
    // Waits for the message because the state is locked both before and after the attempt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service().errorMessage().isEmpty(); }, 5000));
    // The login password is checked before a key is created, so a refused first unlock leaves no
    // vault behind.
    EXPECT_TRUE(keychain.items.empty());
    EXPECT_FALSE(service().hasVault());
}

TEST_F(VaultLockServiceTest, AKeyCreatedBeforeACancelStaysAndTheNextUnlockOnlyReadsIt)
{
    // The keychain is empty here, so this unlock creates the key first and is cancelled at the
    // prompt that follows.
    authenticator.outcome = OwnerAuthenticationError::userCancel;
    service().unlock();
    // The prompt count is part of the condition so that the locked state from before the attempt
    // cannot satisfy it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.prompts == 1 && service().state() == State::locked; }));
    EXPECT_TRUE(service().hasVault());
    const std::optional<QByteArray> created = keychain.value(keyService, keyAccount);
    ASSERT_TRUE(created.has_value());

    authenticator.outcome.reset();
    unlockNow();
    // Unchanged bytes show that the retry reads the existing key; creating another would orphan
    // whatever the first had sealed.
    EXPECT_EQ(keychain.value(keyService, keyAccount), created);
    EXPECT_EQ(currentVaultKey.load()->bytes(), QByteArrayView(*created));
}

TEST_F(VaultLockServiceTest, ALockWhileUnlockingCancelsThatUnlock)
{
    keychain.put(keyService, keyAccount, QByteArray(32, 'k'));

    // The prompt is dismissed by the lock.
    authenticator.hold = true;
    service().unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.showing(); }));
    service().lock();
    EXPECT_EQ(service().state(), State::locked);
    // Gives the dismissed unlock time to run to its end. Its late result must neither move the
    // state nor leave a message.
    QTest::qWait(100);
    EXPECT_EQ(service().state(), State::locked);
    EXPECT_TRUE(service().errorMessage().isEmpty());
    EXPECT_FALSE(currentVaultKey.hasKey());
    // A lock during unlocking is announced, although no key had been loaded yet.
    EXPECT_EQ(didLock.count(), 1);

    // The owner answered anyway and the key read finished after the lock: it is dropped.
    authenticator.dismissible = false;
    service().unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.showing(); }));
    service().lock();
    authenticator.release();
    QTest::qWait(200);
    EXPECT_EQ(service().state(), State::locked);
    EXPECT_FALSE(currentVaultKey.hasKey());
    EXPECT_EQ(service().unlockGeneration(), 0);
    EXPECT_EQ(didUnlock.count(), 0);

    // The next unlock works normally.
    authenticator.hold = false;
    unlockNow();
    EXPECT_EQ(service().unlockGeneration(), 1);
}

TEST_F(VaultLockServiceTest, LockClearsOnlyWhatIsOursAndTellsOnce)
{
    // Decrypted copies, one of them behind a link to a folder outside.
    QTemporaryDir outside;
    // Lies outside the shared folder and can be reached from it only through the link made below.
    // A recursive delete that followed links would remove it.
    QFile outsideFile(outside.filePath(QStringLiteral("keep.txt")));
    ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.close();
    const QString shared = SharedPhotosDirectory::path();
    ASSERT_TRUE(QDir().mkpath(shared));
    QFile copy(shared + QStringLiteral("/photo.jpg"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("jpeg");
    copy.close();
    ASSERT_TRUE(QFile::link(outside.path(), shared + QStringLiteral("/elsewhere")));

    unlockNow();
    clipboard.copy(QStringLiteral("secret"), QStringLiteral("Password"));
    service().lock();

    EXPECT_EQ(service().state(), State::locked);
    EXPECT_FALSE(currentVaultKey.hasKey());
    // The clipboard still holds the copied password at this point, so the lock empties it.
    EXPECT_FALSE(pasteboard.contents.has_value());
    // The whole folder goes, including the link in it, while the link's target stays.
    EXPECT_FALSE(QFileInfo::exists(shared));
    EXPECT_TRUE(QFileInfo::exists(outsideFile.fileName()));
    EXPECT_EQ(didLock.count(), 1);

    // Locking again does nothing at all.
    pasteboard.otherApplicationCopies(QStringLiteral("theirs"));
    // Taken after the first lock, so only a clear made by the repeated lock could change it.
    const int clears = pasteboard.clears;
    service().lock();
    EXPECT_EQ(didLock.count(), 1);
    EXPECT_EQ(pasteboard.clears, clears);

    // Someone else's clipboard contents survive a lock.
    unlockNow();
    clipboard.copy(QStringLiteral("secret"), QStringLiteral("Password"));
    // The other application copies after us, so the contents are no longer ours even though we
    // were the last to put a secret there.
    pasteboard.otherApplicationCopies(QStringLiteral("theirs"));
    service().lock();
    EXPECT_EQ(pasteboard.contents, QStringLiteral("theirs"));
    // Two announcements for three calls to lock(): the repeated one in the middle does not count.
    EXPECT_EQ(didLock.count(), 2);
}

TEST_F(VaultLockServiceTest, ObserversHearOfALockWhileTheKeyIsStillThere)
{
    // Gets one entry per announcement, so its length tells how often observers were called and its
    // value whether the key was still loaded then.
    std::vector<bool> keyPresent;
    const QMetaObject::Connection connection = QObject::connect(
        &VaultEvents::shared(), &VaultEvents::vaultWillLock, [&] { keyPresent.push_back(currentVaultKey.hasKey()); });
    // The shared sender outlives the test and the lambda refers to a local vector, so the
    // connection has to end with the test.
    const auto disconnect = qScopeGuard([&] { QObject::disconnect(connection); });
    unlockNow();
    service().lock();
    service().lock();
    EXPECT_EQ(keyPresent, std::vector<bool>({ true })) << "once, before the key goes, and not when already locked";

    // An observer that fails still lets the lock clear the key.
    unlockNow();
    // The exception is thrown while the lock is announcing itself, before the key is cleared. If
    // it escaped, the key would stay loaded.
    const QMetaObject::Connection failing = QObject::connect(&VaultEvents::shared(), &VaultEvents::vaultWillLock,
                                                             [] { throw std::runtime_error("observer failed"); });
    // Without this the observer would go on throwing into the locks of later tests.
    const auto disconnectFailing = qScopeGuard([&] { QObject::disconnect(failing); });
    service().lock();
    EXPECT_EQ(service().state(), State::locked);
    EXPECT_FALSE(currentVaultKey.hasKey());
}

TEST_F(VaultLockServiceTest, IdleLockFollowsTheSetting)
{
    // The limit is inclusive: with a timeout of 300, 299.0 idle seconds keep the vault open and
    // 300.0 lock it. Both -1 and 0 switch the idle lock off, even after 100000 seconds.
    struct Case
    {
        QVariant timeout;
        double idleSeconds;
        bool locks;
    };
    // A number no setting can hold counts as the default 300 s rather than as "never".
    const Case cases[] = {
        { 300, 299.0, false },   { 300, 300.0, true },   { 60, 61.0, true },
        { -1, 100000.0, false }, { 0, 100000.0, false }, { QStringLiteral("1e30"), 300.0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout.toString().toStdString());
        settings.setValue(SettingsKey::autoLockSeconds, c.timeout);
        idle.seconds = c.idleSeconds;
        // The idle time may already be past the limit here. The unlock still has to succeed, and
        // the lock follows from an idle pass.
        unlockNow();
        // A lock is awaited generously (a loaded machine may delay the pass); staying unlocked is
        // checked over several passes.
        const bool locked = QTest::qWaitFor([&] { return service().state() == State::locked; }, c.locks ? 5000 : 100);
        EXPECT_EQ(locked, c.locks);
        // Brings every case back to locked before the next one; after a case that locked by itself
        // it does nothing.
        service().lock();
    }

    // A changed setting applies on the next pass.
    settings.setValue(SettingsKey::autoLockSeconds, 300);
    idle.seconds = 120;
    unlockNow();
    // With 120 idle seconds against a limit of 300, about five passes must leave the vault open.
    QTest::qWait(100);
    EXPECT_EQ(service().state(), State::unlocked);
    // Now 120 idle seconds meet the limit of 120. The vault is not unlocked again in between, so
    // the running check has to read the setting afresh.
    settings.setValue(SettingsKey::autoLockSeconds, 120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return service().state() == State::locked; }, 5000));
}

TEST_F(VaultLockServiceTest, SystemEventsLockAsConfigured)
{
    using Signal = void (SystemEvents::*)();
    struct Case
    {
        const char* name;
        // The signal to emit, kept as a member pointer so that one loop can raise different events
        // on the same object.
        Signal event;
        // Decides the sleep, screens sleep and screen lock rows. The focus rows keep it on, which
        // shows that it does not make focus loss lock.
        bool lockOnSleep;
        // Decides the focus rows: 0 locks on focus loss, while 300 and -1 do not. A 0 therefore
        // differs from -1 here, although neither locks on idle time.
        qint64 autoLockSeconds;
        bool locks;
    };
    const Case cases[] = {
        { "sleep", &SystemEvents::willSleep, true, 300, true },
        { "sleep, setting off", &SystemEvents::willSleep, false, 300, false },
        { "screens sleep", &SystemEvents::screensDidSleep, true, 300, true },
        { "screens sleep, setting off", &SystemEvents::screensDidSleep, false, 300, false },
        { "screen lock", &SystemEvents::screenIsLocked, true, 300, true },
        { "screen lock, setting off", &SystemEvents::screenIsLocked, false, 300, false },
        { "focus loss, timeout 0", &SystemEvents::didResignActive, true, 0, true },
        { "focus loss, timeout 300", &SystemEvents::didResignActive, true, 300, false },
        { "focus loss, never", &SystemEvents::didResignActive, true, -1, false },
    };
    // Keeps the idle check from locking, so a lock can only come from the event.
    idle.seconds = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setValue(SettingsKey::lockOnSleep, c.lockOnSleep);
        settings.setValue(SettingsKey::autoLockSeconds, c.autoLockSeconds);
        unlockNow();
        // The lock() that ends each pass adds to the total when the event did not lock, so each
        // case is measured from its own starting count.
        const qsizetype locks = didLock.count();
        (events.*c.event)();
        // Checked without waiting: the service handles the event before the emit returns.
        EXPECT_EQ(service().state(), c.locks ? State::locked : State::unlocked);
        EXPECT_EQ(didLock.count(), locks + (c.locks ? 1 : 0));
        service().lock();
    }
}

TEST_F(VaultLockServiceTest, FocusLossDoesNotAbandonAnUnlockInProgress)
{
    keychain.put(keyService, keyAccount, QByteArray(32, 'k'));
    // With 0, losing focus locks an open vault, so this is the setting under which an unlock in
    // progress could be hit.
    settings.setValue(SettingsKey::autoLockSeconds, 0);
    authenticator.hold = true;
    service().unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.showing(); }));
    // Arrives while the prompt is showing. The service must ignore it in this state and let the
    // answer still open the vault.
    emit events.didResignActive();
    authenticator.release();
    EXPECT_TRUE(waitForState(State::unlocked));

    // Sleep still does.
    service().lock();
    // The hold set above still applies after the release, so this unlock stops at its prompt too.
    service().unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.showing(); }));
    // Relies on locking on sleep being on by default, as the test does not set it.
    emit events.willSleep();
    EXPECT_EQ(service().state(), State::locked);
}

TEST_F(VaultLockServiceTest, NoticesAfterTheServiceIsGoneDoNothing)
{
    unlockNow();
    // Built on the same events object as the fixture's service and destroyed at once. A connection
    // it left behind would be called by the emit below, while the surviving service must still
    // lock.
    auto other = std::make_unique<VaultLockService>(keyStore, events, idle, settings, clipboard);
    other.reset();
    emit events.willSleep();
    EXPECT_EQ(service().state(), State::locked);
}

TEST_F(VaultLockServiceTest, VaultDataWithoutItsKeyIsAVaultThatCannotBeOpened)
{
    QFile list(AppPaths::vaultDir() + QStringLiteral("/recordings.json"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("sealed");
    list.close();
    // The other tests of this program share the folder.
    const auto cleanUp = qScopeGuard([&] { list.remove(); });

    // Known at once from the disk, before the keyring answers.
    EXPECT_TRUE(service().hasVault());
    service().unlock();
    // The state is locked before and after, so the message is what tells that the attempt has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service().errorMessage().isEmpty(); }));
    EXPECT_EQ(service().state(), State::locked);
    EXPECT_EQ(service().errorMessage(),
              VaultKeyStoreError(VaultKeyStoreError::vaultKeyNotFound).localizedDescription());
    EXPECT_TRUE(service().hasVault());
    // No replacement key is made, because a new key could not open data sealed with the lost one.
    EXPECT_EQ(keychain.adds, 0);
    // The missing key is noticed before the owner is asked, so nobody authenticates for nothing.
    EXPECT_EQ(authenticator.prompts, 0);
}

TEST_F(VaultLockServiceTest, AnObserverThatFailsLeavesTheIdleLockArmed)
{
    // Throws at the moment the service reports unlocked, when the rest of the unlock could be cut
    // short.
    QObject::connect(&service(), &VaultLockService::stateChanged, &service(), [this] {
        if (service().state() == State::unlocked)
            throw std::runtime_error("observer failed");
    });
    service().unlock();
    ASSERT_TRUE(waitForState(State::unlocked));
    QTest::qWait(50);
    // The unlock is counted once, so the exception neither skipped that step nor made it run
    // twice.
    EXPECT_EQ(service().unlockGeneration(), 1);
    // Raised only after the unlock and well above the default of 300 seconds, so the lock that
    // follows shows that the idle check was started despite the exception.
    idle.seconds = 1000;
    EXPECT_TRUE(waitForState(State::locked));
}

TEST_F(VaultLockServiceTest, TheServiceGoingAwayDuringAnUnlockEndsIt)
{
    keychain.put(keyService, keyAccount, QByteArray(32, 'k'));
    authenticator.hold = true;
    // A service of the test's own, since it has to be destroyed in the middle of an unlock.
    auto doomed = std::make_unique<VaultLockService>(keyStore, events, idle, settings, clipboard);
    QSignalSpy unlocked(&VaultEvents::shared(), &VaultEvents::vaultDidUnlock);
    doomed->unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.showing(); }));
    doomed.reset();
    // The prompt is dismissed and the unlock ends, with nobody left to hear of it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !authenticator.showing(); }));
    // An empty job put behind whatever the abandoned unlock left with the key store. Once it is
    // done, and the short wait has delivered remaining callbacks, a key loaded late would be
    // visible.
    const QFuture<void> drained = keyStore.enqueue([] {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return drained.isFinished(); }));
    QTest::qWait(50);
    EXPECT_FALSE(currentVaultKey.hasKey());
    EXPECT_EQ(unlocked.count(), 0);
}

// The real keyring daemon and its keychain, constructed before the fixture that runs on them.
struct RealKeyring
{
    // Declared before the keychain, so the daemon object is built first and destroyed last.
    KeyringDaemon daemon;
    SecretServiceKeychain realKeychain { VaultKeyStore::defaultAccessGroup };
};

// A keyring that was locked from the start of the session.
class VaultLockServiceKeyringTest : public ::testing::Test, protected RealKeyring, public LockServiceFixture
{
protected:
    // Passing the address is valid because RealKeyring comes before LockServiceFixture in the base
    // list, and bases are constructed in that order.
    VaultLockServiceKeyringTest()
        : LockServiceFixture(&realKeychain)
    {
    }
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running where the daemon is not available.
        if (!daemon.skipReason.isEmpty())
            GTEST_SKIP() << daemon.skipReason.toStdString();
        ASSERT_TRUE(daemon.start()) << daemon.error.toStdString();
    }

    // Reads the key straight from the keyring, past the lock service. Each call authenticates
    // through the fixture's authenticator, so it adds to the prompt count.
    QByteArray storedKey()
    {
        AuthenticationContext context;
        authenticator.authenticate(context, QStringLiteral("test"));
        return realKeychain.read(keyStore.baseKeychainQuery(keyAccount), &context).value;
    }
};

TEST_F(VaultLockServiceKeyringTest, ALockedKeyringStillHoldsTheVaultAndItsKey)
{
    keyStore.createVaultKeyIfNeeded();
    const QByteArray original = storedKey();
    // Makes sure that the comparison at the end is between real keys and not two empty results.
    ASSERT_EQ(original.size(), 32);
    daemon.stop();
    // Starting with the wrong password leaves the keyring locked, with its items still in it.
    ASSERT_TRUE(daemon.start("not-the-keyring-password")) << daemon.error.toStdString();

    VaultLockService& service = lockService();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.hasVault(); }));
    // The owner authenticates; the keyring's own unlock prompt finds nobody to answer it here.
    const int prompts = authenticator.prompts;
    service.unlock();
    ASSERT_TRUE(waitForState(State::locked));
    EXPECT_FALSE(currentVaultKey.hasKey());
    // The owner was asked exactly once, so the attempt got past our prompt and stopped at the
    // keyring.
    EXPECT_EQ(authenticator.prompts, prompts + 1);
    // Dismissing the keyring's prompt is a cancellation like dismissing ours: no error shown.
    EXPECT_TRUE(service.errorMessage().isEmpty());

    daemon.stop();
    ASSERT_TRUE(daemon.start()) << daemon.error.toStdString();
    // With the right password the same key comes back, so the failed unlock did not replace it.
    EXPECT_EQ(storedKey(), original);
}

TEST(VaultLockServiceMessages, MapErrorsToTexts)
{
    // No text means that there is nothing to show. Cancelling our prompt and cancelling the
    // keyring's are treated alike.
    EXPECT_FALSE(VaultLockService::unlockErrorMessage(OwnerAuthenticationError(OwnerAuthenticationError::userCancel)));
    EXPECT_FALSE(VaultLockService::unlockErrorMessage(KeychainError(KeychainStatus::userCanceled)));
    EXPECT_EQ(VaultLockService::unlockErrorMessage(KeychainError(KeychainStatus::itemNotFound)),
              QStringLiteral("The item could not be found in the keyring."));
    EXPECT_EQ(VaultLockService::unlockErrorMessage(
                  VaultLockService::UnlockError(VaultLockService::UnlockError::noDeviceSecurity)),
              QStringLiteral("Set a login password for this computer to protect your vault."));
}

} // namespace
