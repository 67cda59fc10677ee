#pragma once

#include "platform/keychain/Keychain.h"

#include <mutex>

// The keychain on the session's Secret Service (libsecret). Every item carries the one schema
// "net.holmvarde.Moravelle" with the attributes service, account and access group (and how it may
// be read), and every search and delete is confined to that schema, so other applications' items
// are never matched.
class SecretServiceKeychain : public Keychain
{
public:
    // Items added without an access group are placed in `defaultAccessGroup`.
    explicit SecretServiceKeychain(QString defaultAccessGroup);

    KeychainStatus probe(const KeychainQuery& query) override;
    KeychainStatus add(const KeychainQuery& query, QByteArrayView value, KeychainAccess access) override;
    KeychainReadResult read(const KeychainQuery& query, const AuthenticationContext* context) override;
    KeychainStatus remove(const KeychainQuery& query) override;

private:
    QString m_defaultAccessGroup;
    // The search before an add and the add itself must not interleave with another add.
    std::mutex m_writeMutex;
};
