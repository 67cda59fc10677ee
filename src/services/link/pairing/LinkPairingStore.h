#pragma once

#include "platform/keychain/Keychain.h"
#include "services/link/PairedDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The paired phones, one keyring item each: the service of this application's pairings, the
// phone's id (upper case) as the account and the record's JSON as the value. Every call blocks on
// the keyring: call it off the main thread.
class LinkPairingStore
{
public:
    // What a load found. A keyring that is locked or cannot be reached is not "no pairings":
    // `status` says which, and `devices` is empty then.
    struct Loaded
    {
        KeychainStatus status = KeychainStatus::success;
        QList<PairedDevice> devices;
    };

    LinkPairingStore(QString service, std::shared_ptr<Keychain> keychain);

    const QString& service() const { return m_service; }
    // Every pairing item of the service (no account): deleting with it removes them all.
    KeychainQuery baseQuery() const;
    // The item of one device.
    KeychainQuery query(const PairedDevice& device) const;

    // The records, earliest pairing first; equal times keep the keyring's order. An item whose
    // value is not a record is left out without notice.
    Loaded load() const;
    // Creates or replaces the device's item. Throws KeychainError with the keyring's status.
    void save(const PairedDevice& device) const;
    // Removes the device's item: success, also when there was none, or the keyring's status.
    KeychainStatus remove(const PairedDevice& device) const;
    // Removes every pairing item of the service.
    KeychainStatus removeAll() const;

    // The record's JSON: exactly id (upper case), name, platform, secret (padded Base64) and
    // pairedAt (reference seconds, fraction kept).
    static QByteArray encode(const PairedDevice& device);
    // Every key required with its type, others ignored; none for anything else.
    static std::optional<PairedDevice> decode(const QByteArray& json);

private:
    QString m_service;
    std::shared_ptr<Keychain> m_keychain;
};
