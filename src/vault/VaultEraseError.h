#pragma once

#include "common/Error.h"

// What the erase itself finds wrong after the data is gone; store, keyring and file errors pass
// through unchanged.
class VaultEraseError : public Error
{
public:
    enum Code
    {
        // The keyring accepted the delete, yet the vault key item is still there.
        vaultKeyNotRemoved,
    };
    explicit VaultEraseError(Code code)
        : Error("VaultEraseError", code)
    {
    }

    QString localizedDescription() const override;
};
