#pragma once

#include "platform/credentialidentities/CredentialIdentityStore.h"
#include "vault/crypto/SymmetricKey.h"

#include <QString>

// Keeps the suggestions as one file in the group folder, sealed under the vault key. The file names
// user names and websites, so it is never written in the clear. The AutoFill host is the program
// moravelle-autofill beside this one: it is on once the user confirmed its configuration window,
// which records that in the group settings.
class SealedCredentialIdentityStore : public CredentialIdentityStore
{
public:
    static inline const QString fileName = QStringLiteral("CredentialIdentities.enc");

    // `directory` empty: the group folder. `hostProgram` empty: moravelle-autofill beside this
    // program.
    explicit SealedCredentialIdentityStore(QString directory = {}, QString hostProgram = {});

    QString filePath() const;

    // The host said so, and is still there to fill.
    bool isEnabled() override;
    // Needs the vault key: CryptoError(keyMissing) while the vault is locked.
    void replaceCredentialIdentities(const QList<CredentialIdentity>& identities) override;
    // Needs no key; an absent file is fine.
    void removeAllCredentialIdentities() override;
    // Runs the host's configuration window and waits for the user; any thread.
    bool requestToTurnOn() override;
    QString hostProgram() const;

    // The host's reader: the list in the file at `path`, opened with `key`. An absent file is the
    // empty list; a file that does not open, or holds another version, throws.
    static QList<CredentialIdentity> readIdentities(const QString& path, const SymmetricKey& key);

private:
    QString directory() const;

    QString m_directory;
    QString m_hostProgram;
};
