// The lock service on the real system-event layer, with the login manager and screen saver mocked
// on buses of the test's own.
#include "app/shell/clipboard/ClipboardService.h"
#include "platform/events/DBusSystemEvents.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "support/DBusMocks.h"
#include "support/FakeIdleTime.h"
#include "support/FakeKeychain.h"
#include "support/FakeOwnerAuthenticator.h"
#include "support/FakePasteboard.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/lifecycle/VaultLockService.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using State = VaultLockService::State;

// Runs each event with the setting off and then on, against one service that stays alive
// throughout, so a changed setting has to take effect without a restart.
TEST(VaultLockSystemEvents, SleepAndScreenSaverLockWhenTheSettingSaysSo)
{
    // Declared first so that the buses outlive the event layer and the service built on them.
    DBusMocks mocks;
    if (!mocks.skipReason.isEmpty())
        GTEST_SKIP() << mocks.skipReason.toStdString();
    QTemporaryDir settingsDir;
    Settings settings(settingsDir.filePath(QStringLiteral("settings.conf")));
    registerDefaultSettings(settings);
    FakeKeychain keychain;
    FakeOwnerAuthenticator authenticator;
    VaultKeyStore keyStore(keychain, authenticator, settings);
    FakeIdleTime idle;
    FakePasteboard pasteboard;
    ClipboardService clipboard(pasteboard, settings);
    DBusSystemEvents events(mocks.systemBus, mocks.sessionBus);
    VaultLockService service(keyStore, events, idle, settings, clipboard);

    // Returns the result instead of asserting, so that a failed ASSERT_TRUE at the call ends the
    // test itself.
    const auto unlock = [&] {
        service.unlock();
        return QTest::qWaitFor([&] { return service.state() == State::unlocked; }, 5000);
    };

    for (const bool lockOnSleep : { false, true }) {
        SCOPED_TRACE(lockOnSleep);
        settings.setValue(SettingsKey::lockOnSleep, lockOnSleep);
        ASSERT_TRUE(unlock());
        mocks.prepareForSleep(true);
        // The signal travels over a bus, so even an expected lock has to be awaited. When none is
        // expected, 300 ms without one count as staying unlocked.
        EXPECT_EQ(QTest::qWaitFor([&] { return service.state() == State::locked; }, lockOnSleep ? 5000 : 300),
                  lockOnSleep);
        // Closes the vault if the event did not, so the next event again meets a fresh unlock.
        service.lock();

        ASSERT_TRUE(unlock());
        mocks.screenSaverActive(true);
        EXPECT_EQ(QTest::qWaitFor([&] { return service.state() == State::locked; }, lockOnSleep ? 5000 : 300),
                  lockOnSleep);
        service.lock();
    }
    // Each pass ends in a lock, so no key may remain loaded.
    EXPECT_FALSE(currentVaultKey.hasKey());
}

} // namespace
