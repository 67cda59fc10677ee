#pragma once

#include "app/shell/MainWindowView.h"
#include "app/shell/RootView.h"
#include "app/shell/lock/LockView.h"
#include "app/shell/lock/LockViewModel.h"
#include "features/FeatureScreens.h"
#include "platform/notifications/NotificationCenter.h"
#include "support/Completion.h"
#include "support/FakeAppLayers.h"
#include "support/FakeNotificationCenter.h"
#include "vault/crypto/SymmetricKey.h"
#include "vault/lifecycle/VaultKeyStore.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <memory>

// The application's window as the program builds it, over a test's store and fake layers: the vault
// key in the fake keychain, the feature screens registered, shown locked.
class AppWindow
{
public:
    AppWindow(FakeAppLayers& layers, AppModel& app, AppServices& services, ModelContext& context,
              const SymmetricKey& key)
        : m_services(services)
    {
        NotificationCenter::setCurrent(&m_notifications);
        layers.keychain.put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount,
                            QByteArray(key.bytes().data(), key.bytes().size()));
        registerFeatureScreens();
        m_window = std::make_unique<QMainWindow>();
        m_root = new RootView(app, services, context, layers.settings);
        m_window->setCentralWidget(m_root);
        m_window->resize(1280, 800);
        m_window->show();
    }

    ~AppWindow()
    {
        m_window.reset();
        NotificationCenter::setCurrent(nullptr);
    }

    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    QMainWindow& window() { return *m_window; }
    RootView* root() const { return m_root; }

    // Unlocks through the lock screen, however long the unlock takes; the main window, or none when
    // the unlock failed.
    MainWindowView* unlock()
    {
        VaultLockService& lock = m_services.lock();
        if (m_root->lockView() && lock.state() == VaultLockService::State::locked)
            m_root->lockView()->viewModel().unlock();
        waitUntil(&lock, &VaultLockService::stateChanged,
                  [&] { return lock.state() != VaultLockService::State::unlocking; });
        QCoreApplication::processEvents();
        return m_root->mainWindowView();
    }

private:
    AppServices& m_services;
    FakeNotificationCenter m_notifications;
    std::unique_ptr<QMainWindow> m_window;
    RootView* m_root = nullptr;
};
