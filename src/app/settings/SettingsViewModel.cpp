#include "app/settings/SettingsViewModel.h"

#include "app/shell/AppServices.h"
#include "common/Error.h"
#include "platform/keychain/KeychainError.h"
#include "services/link/LinkService.h"
#include "vault/lifecycle/VaultErase.h"
#include "vault/store/ModelContext.h"

#include <exception>

SettingsViewModel::VaultEraser SettingsViewModel::vaultEraser(Keychain& keychain, NotificationCenter& notifications,
                                                              CredentialIdentityStore& suggestions,
                                                              std::function<void()> removeAutoFillSharedStore)
{
    return [&keychain, &notifications, &suggestions,
            removeAutoFill = std::move(removeAutoFillSharedStore)](ModelContext& context) {
        eraseAllVaultData(context, keychain, notifications, suggestions, removeAutoFill);
    };
}

SettingsViewModel::SettingsViewModel(VaultEraser eraseVault, QObject* parent)
    : QObject(parent)
    , m_eraseVault(std::move(eraseVault))
{
}

void SettingsViewModel::setEraseConfirmationPresented(bool presented)
{
    if (m_isEraseConfirmationPresented == presented)
        return;
    m_isEraseConfirmationPresented = presented;
    emit isEraseConfirmationPresentedChanged();
}

void SettingsViewModel::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message && m_errorMessage.isNull() == message.isNull())
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void SettingsViewModel::eraseAllData(ModelContext& context, AppServices& services)
{
    services.lock().lock();
    try {
        m_eraseVault(context);
    } catch (const std::exception& error) {
        // Deletions left pending would go out with the next unrelated save.
        context.rollback();
        setErrorMessage(Error::describe(error, "SettingsViewModel"));
        return;
    }
    forgetPairings(services);
    services.lock().setHasVault(false);
}

void SettingsViewModel::forgetPairings(AppServices& services)
{
    LinkService* link = services.link();
    if (!link)
        return;
    link->stop();
    QStringList failures;
    for (const PairedDevice& device : QList<PairedDevice>(link->pairings())) {
        const KeychainStatus status = link->forget(device.id);
        if (status == KeychainStatus::success)
            continue;
        QString reason = KeychainError(status).localizedDescription();
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        failures.append(tr("\u201C%1\u201D (%2)").arg(device.name, reason));
    }
    if (!failures.isEmpty())
        setErrorMessage(tr("The vault was erased, but the pairing of these phones could not be removed from the "
                           "keyring: %1.")
                            .arg(failures.join(QStringLiteral(", "))));
}
