#pragma once

#include "common/Error.h"

#include <QStringList>

// What the erase itself finds wrong after the data is gone; store, keyring and file errors pass
// through unchanged.
class VaultEraseError : public Error
{
public:
    enum Code
    {
        // The keyring accepted the delete, yet the vault key item is still there.
        vaultKeyNotRemoved,
        // Steps after the store failed; the erase went on with the rest and removed the key.
        notEverythingRemoved,
    };
    // `leftBehind`: for notEverythingRemoved, what could not be removed, each with its reason.
    explicit VaultEraseError(Code code, QStringList leftBehind = {})
        : Error("VaultEraseError", code)
        , m_leftBehind(std::move(leftBehind))
    {
    }

    const QStringList& leftBehind() const { return m_leftBehind; }
    QString localizedDescription() const override;

private:
    QStringList m_leftBehind;
};
