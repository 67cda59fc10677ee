#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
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

struct KeychainReadAllResult
{
    KeychainStatus status = KeychainStatus::internalFailure;
    QList<QByteArray> values;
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
    // The values of every item of `service`, in any account and group, in the keyring's order,
    // without ever prompting: success with no values when there is none. While any of them is
    // locked, interactionNotAllowed and no values, so that a locked keyring never reads as empty.
    // userPresence items are left out: reading them needs an authenticated context.
    virtual KeychainReadAllResult readAll(const QString& service) = 0;
    // Replaces the value of every matching item, keeping everything else about it: itemNotFound
    // when none matches, authFailed when one is a userPresence item (nothing is changed then). A
    // locked item is unlocked first, which may prompt.
    virtual KeychainStatus update(const KeychainQuery& query, QByteArrayView value) = 0;
    // Deletes every matching item: success when something was deleted, itemNotFound otherwise. An
    // empty account with a service matches every item of the service.
    virtual KeychainStatus remove(const KeychainQuery& query) = 0;
};
