#pragma once

#include "platform/bluetooth/BleScanner.h"
#include "services/link/PairedDevice.h"
#include "services/link/proximity/ProximityEstimator.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>

// Which paired phones are near: listens for the identifier each phone advertises, judges every
// phone from the strength of its advertisements, and lets a phone that falls silent go far. Main
// thread.
class ProximityMonitor : public QObject
{
    Q_OBJECT
public:
    enum class BluetoothState
    {
        unknown,
        on,
        off,
        notAllowed,
        unavailable,
    };
    Q_ENUM(BluetoothState)

    using Clock = ProximityEstimator::Clock;
    // Makes the radio's scanner when monitoring starts.
    using ScannerFactory = std::function<std::unique_ptr<BleScanner>()>;

    explicit ProximityMonitor(ScannerFactory makeScanner, std::function<Clock::time_point()> now = Clock::now,
                              QObject* parent = nullptr);

    BluetoothState bluetooth() const { return m_bluetooth; }
    const QHash<QUuid, ProximityEstimator>& estimates() const { return m_estimates; }

    // Monitors exactly these phones; none is stop().
    void monitor(const QList<PairedDevice>& devices);
    // Ends all monitoring and forgets every estimate, telling nobody.
    void stop();
    bool isMonitoring() const;

    // The phone's estimate says near; false without one.
    bool isNear(const QUuid& device) const;
    // The phone's last reading is at most four seconds old.
    bool isInRange(const QUuid& device) const;

    // What the one-second timer runs: phones without a fresh reading go far.
    void expireStale();

signals:
    // A phone's judgement changed.
    void nearChanged(const QUuid& device, bool isNear);
    // `estimates` changed in any way (views read isNear and isInRange again).
    void readingsChanged();
    void bluetoothChanged();

private:
    void scan();
    void onStateChanged(BleScanner::State state);
    void onAdvertisement(const QList<QUuid>& services, int rssi);
    // Every phone goes far at once: the radio can no longer tell.
    void clearEstimates();

    ScannerFactory m_makeScanner;
    std::function<Clock::time_point()> m_now;
    BluetoothState m_bluetooth = BluetoothState::unknown;
    QHash<QUuid, ProximityEstimator> m_estimates;
    // Present while monitoring.
    std::unique_ptr<BleScanner> m_scanner;
    // The service each phone advertises, to its device id; the services in the order listed.
    QHash<QUuid, QUuid> m_devices;
    QList<QUuid> m_services;
    QTimer m_expiry;
};
