#pragma once

#include "platform/bluetooth/BleScanner.h"

#include <QDBusConnection>
#include <QHash>
#include <QMap>
#include <QString>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// The Bluetooth daemon (bluetoothd) on the system bus, through its first adapter. It follows the
// daemon coming and going, adapters being added and removed and their power, and reports each
// advertisement as a change of a device's signal strength; the daemon filters by service and
// passes on every advertisement (its duplicate data setting) for this connection's discovery.
class BlueZBleScanner : public BleScanner
{
    Q_OBJECT
public:
    // `rfkillFolder`: where the kernel lists its radio switches.
    explicit BlueZBleScanner(QDBusConnection systemBus = QDBusConnection::systemBus(),
                             QString rfkillFolder = QStringLiteral("/sys/class/rfkill"), QObject* parent = nullptr);
    ~BlueZBleScanner() override;

    State state() const override { return m_state; }
    void scan(const QList<QUuid>& services) override;
    void stopScan() override;

private slots:
    void onInterfacesAdded(const QDBusMessage& message);
    void onInterfacesRemoved(const QDBusMessage& message);
    void onPropertiesChanged(const QDBusMessage& message);
    void onOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

private:
    struct Adapter
    {
        bool powered = false;
        QString powerState;
    };

    void loadObjects();
    void addInterfaces(const QString& path, const QMap<QString, QVariantMap>& interfaces, bool announce);
    void forgetObjects();
    QString adapterPath() const;
    State evaluate() const;
    bool isBlockedByRfkill(const QString& adapter) const;
    void update();
    void report(State state);
    void startDiscovery();
    void denyOn(const QDBusMessage& reply);

    QDBusConnection m_bus;
    QString m_rfkillFolder;
    QDBusServiceWatcher* m_ownerWatcher = nullptr;
    State m_state = State::unknown;
    bool m_reported = false;
    // Whether the daemon answered the last listing of its objects, and whether it refused this
    // client that or a discovery; a refusal holds until the daemon restarts.
    bool m_daemonPresent = false;
    bool m_denied = false;
    // Sorted by path, so the first is hci0 before hci1.
    QMap<QString, Adapter> m_adapters;
    QHash<QString, QList<QUuid>> m_deviceServices;
    // The adapter that discovery was started on, while scanning.
    QString m_scanningAdapter;
    QList<QUuid> m_services;
    bool m_scanning = false;
    // Answers to an earlier listing or scan are dropped when a later one was asked for.
    quint64 m_loadGeneration = 0;
    quint64 m_scanGeneration = 0;
};
