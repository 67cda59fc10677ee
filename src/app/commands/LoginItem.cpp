/*
 * Mirrors the desktop's login item state into two flags and an error text. Both construction and
 * every change end in a fresh read of the service, so the flags come from its status and not from
 * the request.
 */
#include "app/commands/LoginItem.h"

#include "platform/loginitem/XdgAutostartService.h"
#include "vault/lifecycle/VaultKeyStore.h"

#include <QCoreApplication>

LoginItem::LoginItem(std::shared_ptr<LoginItemService> service, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
{
    refresh();
}

LoginItem::~LoginItem() = default;

std::shared_ptr<LoginItemService> LoginItem::systemService()
{
    return std::make_shared<XdgAutostartService>(VaultKeyStore::bundleIdentifier, QStringLiteral("Moravelle"),
                                                 QCoreApplication::applicationFilePath());
}

void LoginItem::refresh()
{
    const LoginItemService::Status status = m_service->status();
    const bool enabled = status == LoginItemService::enabled;
    const bool approval = status == LoginItemService::requiresApproval;
    // Each flag is stored before its signal, so a listener reads the new value. During
    // isEnabledChanged, needsApproval may still hold the old one. A status that is neither enabled
    // nor requiresApproval leaves both false.
    if (m_isEnabled != enabled) {
        m_isEnabled = enabled;
        emit isEnabledChanged(enabled);
    }
    if (m_needsApproval != approval) {
        m_needsApproval = approval;
        emit needsApprovalChanged(approval);
    }
}

void LoginItem::setEnabled(bool enabled)
{
    // Cleared first, so that an earlier failure does not outlast a successful change.
    setErrorMessage(std::nullopt);
    try {
        if (enabled)
            m_service->registerItem();
        else
            m_service->unregisterItem();
    } catch (const Error& error) {
        setErrorMessage(error.localizedDescription());
    }
    // Runs after a failure too, since the service's state may differ from what was asked.
    refresh();
}

void LoginItem::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}
