#include "vault/lifecycle/VaultEraseError.h"

QString VaultEraseError::localizedDescription() const
{
    switch (code()) {
    case vaultKeyNotRemoved:
        return QStringLiteral("The vault key could not be removed from the keyring.");
    case notEverythingRemoved:
        return QStringLiteral("The vault was erased, but some of it could not be removed: %1.")
            .arg(m_leftBehind.join(QStringLiteral("; ")));
    }
    return Error::localizedDescription();
}
