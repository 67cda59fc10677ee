#pragma once

#include <QObject>
#include <QString>
#include <functional>

class AppServices;
class CredentialIdentityStore;
class Keychain;
class ModelContext;
class NotificationCenter;

// The Security pane's state: the erase confirmation and the error of a failed erase, and the
// erase itself. Main thread only.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEraseConfirmationPresented READ isEraseConfirmationPresented WRITE setEraseConfirmationPresented
                   NOTIFY isEraseConfirmationPresentedChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
public:
    // Wipes the vault through the context; throws what failed.
    using VaultEraser = std::function<void(ModelContext&)>;

    // The application's erase of the vault on these layers; `removeAutoFillSharedStore` turns
    // AutoFill off and removes what the plug-in was given.
    static VaultEraser vaultEraser(Keychain& keychain, NotificationCenter& notifications,
                                   CredentialIdentityStore& suggestions,
                                   std::function<void()> removeAutoFillSharedStore);

    explicit SettingsViewModel(VaultEraser eraseVault, QObject* parent = nullptr);

    bool isEraseConfirmationPresented() const { return m_isEraseConfirmationPresented; }
    void setEraseConfirmationPresented(bool presented);
    // Null when there is nothing to report.
    QString errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const QString& message);

    // Locks, erases the vault, then forgets the paired devices and marks the vault as gone. A
    // failed vault erase is rolled back in the context, reported in `errorMessage`, and leaves the
    // link and `hasVault` as they were. A pairing item the keyring did not delete stays paired and
    // is reported.
    void eraseAllData(ModelContext& context, AppServices& services);

signals:
    void isEraseConfirmationPresentedChanged();
    void errorMessageChanged();

private:
    void forgetPairings(AppServices& services);

    VaultEraser m_eraseVault;
    bool m_isEraseConfirmationPresented = false;
    QString m_errorMessage;
};
