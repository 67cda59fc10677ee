#pragma once

#include "app/shell/clipboard/ClipboardService.h"
#include "platform/events/SystemEvents.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "support/FakeIdleTime.h"
#include "support/FakeKeychain.h"
#include "support/FakeOwnerAuthenticator.h"
#include "support/FakePasteboard.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/lifecycle/VaultLockService.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <optional>

// A real lock service over a fake owner authentication and a fake keychain, or the keychain given.
class LockServiceFixture
{
public:
    LockServiceFixture()
        : LockServiceFixture(nullptr)
    {
    }
    explicit LockServiceFixture(Keychain* keychainInUse)
        : keyStore(keychainInUse ? *keychainInUse : keychain, authenticator, settings)
    {
        registerDefaultSettings(settings);
        currentVaultKey.clear();
    }
    ~LockServiceFixture() { currentVaultKey.clear(); }

    // A vault key already in the keychain, as after an earlier first unlock.
    void putVaultKey()
    {
        keychain.put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, QByteArray(32, 'k'));
    }

    VaultLockService& lockService()
    {
        if (!m_service) {
            m_service = std::make_unique<VaultLockService>(keyStore, events, idle, settings, clipboard);
            if (idleCheckInterval)
                m_service->setIdleCheckInterval(*idleCheckInterval);
        }
        return *m_service;
    }

    bool waitForState(VaultLockService::State state, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return lockService().state() == state; }, timeoutMs);
    }

    QTemporaryDir settingsDir;
    Settings settings { settingsDir.filePath(QStringLiteral("settings.conf")) };
    FakeKeychain keychain;
    FakeOwnerAuthenticator authenticator;
    VaultKeyStore keyStore;
    SystemEvents events;
    FakeIdleTime idle;
    FakePasteboard pasteboard;
    ClipboardService clipboard { pasteboard, settings };
    // How often the service polls the idle time; read when lockService() first creates it.
    std::optional<std::chrono::milliseconds> idleCheckInterval;

private:
    std::unique_ptr<VaultLockService> m_service;
};
