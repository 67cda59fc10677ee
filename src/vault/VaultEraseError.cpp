/*
 * Words the erase's own error for the user; other codes go to the base class.
 */
#include "vault/VaultEraseError.h"

QString VaultEraseError::localizedDescription() const
{
    switch (code()) {
    case vaultKeyNotRemoved:
        return QStringLiteral("The vault key could not be removed from the keyring.");
    }
    return Error::localizedDescription();
}
