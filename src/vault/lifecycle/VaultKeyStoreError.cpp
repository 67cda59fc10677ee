/*
 * Turns the key store's error code into the text shown to the user, leaving codes outside the
 * switch to the base class.
 */
#include "vault/lifecycle/VaultKeyStoreError.h"

#include <QCoreApplication>

QString VaultKeyStoreError::localizedDescription() const
{
    switch (code()) {
    case vaultKeyNotFound:
        return QCoreApplication::translate(
            "VaultKeyStoreError",
            "The vault key could not be found in your keyring. Your vault cannot be opened without it: if the "
            "keyring was reset or replaced, restore it and try again.");
    }
    return Error::localizedDescription();
}
