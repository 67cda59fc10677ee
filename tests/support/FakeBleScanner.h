#pragma once

#include "platform/bluetooth/BleScanner.h"

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <memory>

// A radio that the test switches and that hears what the test says. Like the real one it reports
// its state through the event loop once made.
class FakeBleScanner : public BleScanner
{
public:
    explicit FakeBleScanner(State state = State::poweredOn)
        : m_state(state)
    {
        QMetaObject::invokeMethod(
            this, [this] { emit stateChanged(m_state); }, Qt::QueuedConnection);
    }

    State state() const override { return m_state; }
    void scan(const QList<QUuid>& services) override { scans.append(services); }
    void stopScan() override { ++stops; }

    void setState(State state)
    {
        if (state == m_state)
            return;
        m_state = state;
        emit stateChanged(state);
    }
    void advertise(const QList<QUuid>& services, int rssi) { emit advertisementReceived(services, rssi); }

    // Every scan asked for, in order, and how many times scanning was stopped.
    QList<QList<QUuid>> scans;
    int stops = 0;

private:
    State m_state;
};

// Makes the scanners of a monitor, each starting in `initialState`, and keeps the latest one in
// reach (the monitor owns it).
struct FakeBleScanners
{
    std::function<std::unique_ptr<BleScanner>()> factory()
    {
        return [this] {
            auto scanner = std::make_unique<FakeBleScanner>(initialState);
            latest = scanner.get();
            ++made;
            return scanner;
        };
    }

    BleScanner::State initialState = BleScanner::State::poweredOn;
    QPointer<FakeBleScanner> latest;
    int made = 0;
};
