#pragma once

#include <QList>
#include <QObject>
#include <QUuid>

// The computer's Bluetooth radio as a central that listens for Low Energy advertisements. One
// scanner is made when monitoring starts and dropped when it stops; it reports its state at once
// after it is made (through the event loop) and whenever it changes.
class BleScanner : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        unknown,
        poweredOn,
        poweredOff,
        unauthorized,
        unsupported,
    };
    Q_ENUM(State)

    using QObject::QObject;

    virtual State state() const = 0;
    // Listens for advertisements that list any of `services`, every advertisement reported, not
    // only the first of each device; replaces an earlier scan. Does nothing unless powered on.
    virtual void scan(const QList<QUuid>& services) = 0;
    virtual void stopScan() = 0;

signals:
    void stateChanged(BleScanner::State state);
    // One advertisement: the service UUIDs it lists, in its order, and its signal strength (dBm).
    void advertisementReceived(const QList<QUuid>& services, int rssi);
};
