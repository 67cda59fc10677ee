#pragma once

#include "platform/credentialidentities/CredentialIdentityStore.h"
#include "vault/crypto/SymmetricKey.h"

#include <QString>

// Keeps the suggestions as one file in the group folder, sealed under the vault key, for the
// AutoFill host to read. The file names user names and websites, so it is never written in the
// clear. No host exists yet, so the store reports itself turned off and a request to turn it on
// is refused.
class SealedCredentialIdentityStore : public CredentialIdentityStore
{
public:
    static inline const QString fileName = QStringLiteral("CredentialIdentities.enc");

    // `directory` empty: the group folder.
    explicit SealedCredentialIdentityStore(QString directory = {});

    QString filePath() const;

    bool isEnabled() override;
    // Needs the vault key: CryptoError(keyMissing) while the vault is locked.
    void replaceCredentialIdentities(const QList<CredentialIdentity>& identities) override;
    // Needs no key; an absent file is fine.
    void removeAllCredentialIdentities() override;
    bool requestToTurnOn() override;

    // The host's reader: the list in the file at `path`, opened with `key`. An absent file is the
    // empty list; a file that does not open, or holds another version, throws.
    static QList<CredentialIdentity> readIdentities(const QString& path, const SymmetricKey& key);

private:
    QString directory() const;

    QString m_directory;
};
