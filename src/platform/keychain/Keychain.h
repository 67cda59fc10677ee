#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

class AuthenticationContext;

// Outcome of a keychain call. The numbers are the statuses callers compare against and report as
// error codes, so they stay fixed.
enum class KeychainStatus : int
{
    success = 0,
    // The keyring's own unlock prompt was dismissed, or ended for the caller.
    userCanceled = -128,
    authFailed = -25293,
    duplicateItem = -25299,
    itemNotFound = -25300,
    interactionNotAllowed = -25308,
    internalFailure = -26276,
    // No keyring can be reached for this session.
    missingEntitlement = -34018,
};

// Which generic item a call is about. Without an access group, reads, probes and deletes match
// the item in any group, and an add places it in the keychain's default group.
struct KeychainQuery
{
    QString service;
    QString account;
    std::optional<QString> accessGroup;
};

// Who may read an item once it is stored.
enum class KeychainAccess
{
    // Any read that the keyring itself allows.
    unrestricted,
    // Only reads that carry a context the owner authentication has authenticated.
    userPresence,
};

struct KeychainReadResult
{
    KeychainStatus status = KeychainStatus::internalFailure;
    QByteArray value;
};

// Generic password items of this application. Every call may block on the keyring (D-Bus
// activation, an unlock prompt): call it off the main thread. Implementations are thread-safe.
class Keychain
{
public:
    virtual ~Keychain() = default;

    // Whether the item exists, without ever prompting: an item in a locked keyring is present.
    // success when present, itemNotFound when absent, another status when the keyring failed.
    virtual KeychainStatus probe(const KeychainQuery& query) = 0;
    // Stores the value unless an item with the same service, account and group already exists,
    // which is then left untouched and reported as duplicateItem.
    virtual KeychainStatus add(const KeychainQuery& query, QByteArrayView value, KeychainAccess access) = 0;
    // The item's value. A userPresence item needs `context` authenticated; a context that does not
    // allow interaction never lets the keyring prompt (interactionNotAllowed instead).
    virtual KeychainReadResult read(const KeychainQuery& query, const AuthenticationContext* context) = 0;
    // Deletes every matching item: success when something was deleted, itemNotFound otherwise.
    virtual KeychainStatus remove(const KeychainQuery& query) = 0;
};
