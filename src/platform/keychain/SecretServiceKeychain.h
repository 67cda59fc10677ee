#pragma once

#include "platform/keychain/Keychain.h"

#include <QByteArray>
#include <mutex>

struct _SecretService;

// The keychain on the session's Secret Service (libsecret). Every item carries the one schema
// "net.holmvarde.Moravelle" with the attributes service, account and access group (and how it may
// be read), and every search and delete is confined to that schema, so other applications' items
// are never matched.
class SecretServiceKeychain : public Keychain
{
public:
    // Items added without an access group are placed in `defaultAccessGroup`.
    explicit SecretServiceKeychain(QString defaultAccessGroup);
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    KeychainStatus probe(const KeychainQuery& query) override;
    KeychainStatus add(const KeychainQuery& query, QByteArrayView value, KeychainAccess access) override;
    KeychainReadResult read(const KeychainQuery& query, const AuthenticationContext* context) override;
    KeychainReadAllResult readAll(const QString& service) override;
    KeychainStatus update(const KeychainQuery& query, QByteArrayView value) override;
    KeychainStatus remove(const KeychainQuery& query) override;

private:
    // A reference to the connection to the keyring; null with `status` set when none can be made.
    _SecretService* openService(KeychainStatus& status);

    QString m_defaultAccessGroup;
    // Our own connection rather than the library's process-wide one, so that it can be made again
    // when the daemon behind the bus name changed: a restarted daemon knows neither the old
    // connection's session nor its objects. `m_owner` is the daemon's unique name it was made for.
    std::mutex m_serviceMutex;
    _SecretService* m_service = nullptr;
    QByteArray m_owner;
    // The search before an add and the add itself must not interleave with another add.
    std::mutex m_writeMutex;
};
