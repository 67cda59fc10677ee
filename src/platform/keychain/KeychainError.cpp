#include "platform/keychain/KeychainError.h"

QString KeychainError::localizedDescription() const
{
    switch (code()) {
    case userCanceled:
        return QStringLiteral("The keyring stayed locked.");
    case authFailed:
        return QStringLiteral("The keyring refused access to the item.");
    case duplicateItem:
        return QStringLiteral("The item already exists in the keyring.");
    case itemNotFound:
        return QStringLiteral("The item could not be found in the keyring.");
    case interactionNotAllowed:
        return QStringLiteral("The keyring is locked and could not ask to be unlocked.");
    case missingEntitlement:
        return QStringLiteral("No keyring is available in this session.");
    case unknown:
        return QStringLiteral("The keyring returned no data.");
    default:
        return QStringLiteral("The keyring reported an error (%1).").arg(code());
    }
}
