#pragma once

#include "common/Error.h"

// Why the key store refused to go on.
class VaultKeyStoreError : public Error
{
public:
    enum Code
    {
        // Vault data exists on this computer but its key is not in the keyring: a new key would
        // make that data unreadable for good, so none is created.
        vaultKeyNotFound = 1,
    };

    explicit VaultKeyStoreError(Code code)
        : Error("VaultKeyStoreError", code)
    {
    }

    QString localizedDescription() const override;
};
