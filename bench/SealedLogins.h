#pragma once

#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContext.h"

#include <QString>
#include <memory>
#include <optional>

// Inserts `count` logins sealed under the current vault key, as a vault of that size holds them;
// every `totpEvery`-th one (none for 0) also has a two-factor account. The caller saves.
inline void insertSealedLogins(ModelContext& context, int count, int totpEvery = 0)
{
    for (int i = 0; i < count; ++i) {
        std::optional<QByteArray> totp;
        if (totpEvery > 0 && i % totpEvery == 0)
            totp = encryptString(
                QStringLiteral("otpauth://totp/Site:user%1?secret=JBSWY3DPEHPK3PXP&issuer=Site").arg(i));
        context.insert(std::make_shared<PassItem>(
            encryptString(QStringLiteral("Service %1").arg(i)), encryptString(QString()),
            encryptString(QStringLiteral("user%1@example.org").arg(i)),
            encryptString(QStringLiteral("correct horse battery %1").arg(i)), encryptString(QStringLiteral("note")),
            totp, nullptr, Clock::now(), std::nullopt, i));
    }
}
