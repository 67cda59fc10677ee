/*
 * Turns a phone's Bluetooth advertisements into near and far judgements. monitor() maps each
 * service derived from a pairing secret to its device id and creates the scanner, whose signals
 * lead to onStateChanged() and onAdvertisement(). Readings are folded into m_estimates, which a
 * repeating timer ages through expireStale(). Each change is stored before it is signalled, and
 * readingsChanged goes out ahead of nearChanged.
 */
#include "services/link/proximity/ProximityMonitor.h"

#include <QSet>
#include <algorithm>

namespace proximitymonitor {

// With a freshness of four seconds, a silent phone goes far roughly four to five seconds after its
// last reading.
constexpr std::chrono::seconds expiryInterval { 1 };

ProximityMonitor::BluetoothState bluetoothFor(BleScanner::State state)
{
    switch (state) {
    case BleScanner::State::poweredOn:
        return ProximityMonitor::BluetoothState::on;
    case BleScanner::State::poweredOff:
        return ProximityMonitor::BluetoothState::off;
    case BleScanner::State::unauthorized:
        return ProximityMonitor::BluetoothState::notAllowed;
    case BleScanner::State::unsupported:
        return ProximityMonitor::BluetoothState::unavailable;
    case BleScanner::State::unknown:
        break;
    }
    return ProximityMonitor::BluetoothState::unknown;
}

} // namespace proximitymonitor

ProximityMonitor::ProximityMonitor(ScannerFactory makeScanner, std::function<Clock::time_point()> now, QObject* parent)
    : QObject(parent)
    , m_makeScanner(std::move(makeScanner))
    , m_now(std::move(now))
{
    m_expiry.setInterval(proximitymonitor::expiryInterval);
    connect(&m_expiry, &QTimer::timeout, this, &ProximityMonitor::expireStale);
}

// The two service tables are rebuilt from nothing, while the estimates of phones still listed
// survive, so a changed list does not make a near phone far.
void ProximityMonitor::monitor(const QList<PairedDevice>& devices)
{
    m_devices.clear();
    m_services.clear();
    QSet<QUuid> ids;
    for (const PairedDevice& device : devices) {
        const QUuid service = proximityServiceUUID(device.secret);
        ids.insert(device.id);
        // Two entries with the same derived service cannot be told apart on the air; the first one
        // listed keeps it.
        if (m_devices.contains(service))
            continue;
        m_devices.insert(service, device.id);
        m_services.append(service);
    }
    // Phones no longer listed lose their estimate with readingsChanged alone; no nearChanged is
    // emitted for them.
    const qsizetype dropped = m_estimates.removeIf([&](const auto& estimate) { return !ids.contains(estimate.key()); });
    if (dropped > 0)
        emit readingsChanged();
    if (m_devices.isEmpty()) {
        stop();
        return;
    }
    if (m_scanner) {
        scan();
    } else if ((m_scanner = m_makeScanner())) {
        // Its state arrives through the event loop; scanning starts once it says the radio is on.
        BleScanner* scanner = m_scanner.get();
        // The raw pointer is compared with the current scanner so that a signal from one already
        // replaced changes nothing.
        connect(scanner, &BleScanner::stateChanged, this, [this, scanner](BleScanner::State state) {
            if (scanner == m_scanner.get())
                onStateChanged(state);
        });
        connect(scanner, &BleScanner::advertisementReceived, this,
                [this, scanner](const QList<QUuid>& services, int rssi) {
                    if (scanner == m_scanner.get())
                        onAdvertisement(services, rssi);
                });
    }
    // Starting a running timer again would put off the next expiry, so repeated calls leave it
    // alone.
    if (!m_expiry.isActive())
        m_expiry.start();
}

void ProximityMonitor::stop()
{
    if (m_scanner) {
        // Disconnected before the scan is stopped, so that stopping cannot call back into this
        // object.
        m_scanner->disconnect(this);
        m_scanner->stopScan();
        // Later: stop() may run inside one of the scanner's own signals.
        BleScanner* scanner = m_scanner.release();
        // As a child it is still deleted with this object if the event loop never gets to the
        // deferred deletion.
        scanner->setParent(this);
        scanner->deleteLater();
    }
    m_devices.clear();
    m_services.clear();
    m_expiry.stop();
    if (!m_estimates.isEmpty()) {
        m_estimates.clear();
        emit readingsChanged();
    }
}

bool ProximityMonitor::isMonitoring() const
{
    return m_expiry.isActive();
}

bool ProximityMonitor::isNear(const QUuid& device) const
{
    // A phone without an entry yields a default estimate, which is far. Age is not checked here,
    // so a near judgement lasts until expireStale() ends it.
    return m_estimates.value(device).isNear;
}

bool ProximityMonitor::isInRange(const QUuid& device) const
{
    const auto estimate = m_estimates.constFind(device);
    return estimate != m_estimates.cend() && estimate->isInRange(m_now());
}

void ProximityMonitor::expireStale()
{
    const Clock::time_point now = m_now();
    bool changed = false;
    // Collected first and signalled after the loop: a slot may call monitor() or stop(), which
    // change the hash being walked.
    QList<QUuid> wentFar;
    for (auto estimate = m_estimates.begin(); estimate != m_estimates.end(); ++estimate) {
        const ProximityEstimator before = *estimate;
        if (estimate->expire(now))
            wentFar.append(estimate.key());
        changed = changed || *estimate != before;
    }
    if (changed)
        emit readingsChanged();
    for (const QUuid& device : std::as_const(wentFar))
        emit nearChanged(device, false);
}

void ProximityMonitor::scan()
{
    if (m_scanner && m_scanner->state() == BleScanner::State::poweredOn && !m_services.isEmpty())
        m_scanner->scan(m_services);
}

void ProximityMonitor::onStateChanged(BleScanner::State state)
{
    const BluetoothState bluetooth = proximitymonitor::bluetoothFor(state);
    if (bluetooth != m_bluetooth) {
        m_bluetooth = bluetooth;
        emit bluetoothChanged();
    }
    if (state == BleScanner::State::poweredOn)
        scan();
    else
        clearEstimates();
}

void ProximityMonitor::onAdvertisement(const QList<QUuid>& services, int rssi)
{
    // The first service that belongs to a monitored phone decides; one advertisement counts for
    // one phone at most.
    const auto phone = std::find_if(services.cbegin(), services.cend(),
                                    [&](const QUuid& service) { return m_devices.contains(service); });
    if (phone == services.cend())
        return;
    const QUuid device = m_devices.value(*phone);
    // A phone's first advertisement is announced even if its strength was no reading, because an
    // entry now exists.
    const bool known = m_estimates.contains(device);
    const ProximityEstimator before = m_estimates.value(device);
    ProximityEstimator estimate = before;
    estimate.update(rssi, m_now());
    m_estimates.insert(device, estimate);
    if (!known || estimate != before)
        emit readingsChanged();
    if (estimate.isNear != before.isNear)
        emit nearChanged(device, estimate.isNear);
}

void ProximityMonitor::clearEstimates()
{
    if (m_estimates.isEmpty())
        return;
    // The near phones are noted before the estimates go, so that slots called below already find
    // every phone far.
    QList<QUuid> wereNear;
    for (auto estimate = m_estimates.cbegin(); estimate != m_estimates.cend(); ++estimate) {
        if (estimate->isNear)
            wereNear.append(estimate.key());
    }
    m_estimates.clear();
    emit readingsChanged();
    for (const QUuid& device : std::as_const(wereNear))
        emit nearChanged(device, false);
}
