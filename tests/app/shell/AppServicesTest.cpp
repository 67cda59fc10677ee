/*
 * Checks the application's services as built over FakeAppLayers, before an unlock: a vault key in
 * the keychain makes them report a vault while the state stays locked and there is no link. A list
 * saved by a second AudioLibrary reaches them through the shared change event.
 */
#include "app/shell/AppServices.h"

#include "support/AudioTestSupport.h"
#include "support/FakeAppLayers.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class AppServicesTest : public ::testing::Test
{
protected:
    FakeAppLayers layers;
};

TEST_F(AppServicesTest, StartsLockedAndKnowsWhetherAVaultExists)
{
    EXPECT_FALSE(layers.makeServices()->lock().hasVault());
    layers.keychain.put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, QByteArray(32, 'k'));
    auto services = layers.makeServices();
    // The answer may come after makeServices() returns, so the event loop runs until hasVault()
    // turns true.
    EXPECT_TRUE(QTest::qWaitFor([&] { return services->lock().hasVault(); }));
    EXPECT_EQ(services->lock().state(), VaultLockService::State::locked);
    EXPECT_EQ(services->link(), nullptr);
}

// The lists are written into the vault folder, which the later tests of this program must find empty.
class AppServicesAudioTest : public AudioTestSupport::VaultFolderTest
{
protected:
    FakeAppLayers layers;
};

TEST_F(AppServicesAudioTest, ANewAudioListWrittenElsewhereIsReloaded)
{
    auto services = layers.makeServices();
    {
        AudioLibrary writer;
        writer.reload();
        writer.createGroup(QStringLiteral("Interviews"));
    }
    // Saving alone changes nothing here: the services keep the list they loaded until the event is
    // emitted.
    EXPECT_TRUE(services->audio().groups().isEmpty());
    emit VaultEvents::shared().audioLibraryDidChange();
    ASSERT_EQ(services->audio().groups().size(), 1);
    EXPECT_EQ(services->audio().groups().front().name, QStringLiteral("Interviews"));
}

} // namespace
