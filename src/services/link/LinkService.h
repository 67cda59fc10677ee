#pragma once

#include "platform/keychain/Keychain.h"
#include "services/link/PairedDevice.h"
#include "services/link/proximity/ProximityMonitor.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// The device link to the phone. Its sessions, listeners and pairing come with the device-link
// screens; until then it knows where its pairings are kept, which devices are paired and which
// one is connected, and it can forget a device.
class LinkService : public QObject
{
    Q_OBJECT
public:
    // `pairingService`: the keychain service under which each paired device is one item of
    // `keychain`.
    LinkService(QString pairingService, std::shared_ptr<Keychain> keychain, QObject* parent = nullptr);

    // The keychain service of this application's device-link pairings.
    static QString standardPairingService();

    const QString& pairingService() const { return m_pairingService; }
    // The keychain item of one paired device: its id, upper-case, is the account.
    KeychainQuery pairingQuery(const PairedDevice& device) const;

    // In the order the pairing store gives them.
    const QList<PairedDevice>& pairings() const { return m_pairings; }
    // Replaces the list; notifies only when it changes.
    void setPairings(const QList<PairedDevice>& pairings);

    // The device of the current connection, if one is open.
    const std::optional<PairedDevice>& connectedDevice() const { return m_connectedDevice; }
    void setConnectedDevice(const std::optional<PairedDevice>& device);

    // Absent while no proximity readings are taken.
    ProximityMonitor* proximity() const { return m_proximity; }
    void setProximity(ProximityMonitor* monitor);

    // Ends all link activity: no device stays connected. Never fails.
    void stop();

    // Deletes the device's pairing item, then drops it from `pairings` and closes its connection.
    // When the keyring keeps the item the device stays paired (it would still be trusted) and the
    // keyring's status is returned; success otherwise, also when the item was already gone.
    KeychainStatus forget(const QUuid& device);

signals:
    void pairingsChanged();
    void connectedDeviceChanged();
    void proximityChanged();
    void stopped();

private:
    QString m_pairingService;
    std::shared_ptr<Keychain> m_keychain;
    QList<PairedDevice> m_pairings;
    std::optional<PairedDevice> m_connectedDevice;
    QPointer<ProximityMonitor> m_proximity;
};
