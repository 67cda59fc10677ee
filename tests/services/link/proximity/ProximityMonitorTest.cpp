/*
 * Drives a proximity monitor with a scripted radio and a hand-moved clock. Monitoring a list of
 * phones creates a scanner, which reports its state through the event loop and is then asked to
 * scan for the identifiers derived from the phones' secrets. Advertisements flow back through the
 * scanner into one estimate per phone, and signals tell of judgement changes, new readings and
 * radio state. The fixture counts those signals, so the tests can check not just the final state
 * but also that nothing is reported twice, or at all when monitoring ends.
 */
#include "services/link/proximity/ProximityMonitor.h"

#include "support/Completion.h"
#include "support/FakeBleScanner.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <utility>

namespace ProximityMonitorTestDetail {

using namespace std::chrono_literals;
using Clock = ProximityEstimator::Clock;
using State = BleScanner::State;
using Bluetooth = ProximityMonitor::BluetoothState;
using Change = std::pair<QUuid, bool>;

// The character fills the whole secret, so phones made with the same one share a service
// identifier but still have different ids.
PairedDevice phone(const QString& name, char secret)
{
    return { QUuid::createUuid(), name, QStringLiteral("iOS"), LinkSecret(QByteArray(LinkSecret::size, secret)), {} };
}

QUuid serviceOf(const PairedDevice& device)
{
    return proximityServiceUUID(device.secret);
}

// A monitor on a radio the test drives and a clock that moves only when told.
class ProximityMonitorTest : public ::testing::Test
{
protected:
    // Connected before any monitoring starts, so that the counters include the first signals.
    void SetUp() override
    {
        QObject::connect(&monitor, &ProximityMonitor::nearChanged, [this](const QUuid& device, bool isNear) {
            changes.append({ device, isNear });
        });
        QObject::connect(&monitor, &ProximityMonitor::readingsChanged, [this] { ++readings; });
        QObject::connect(&monitor, &ProximityMonitor::bluetoothChanged, [this] { ++bluetoothChanges; });
    }

    // Monitors the phones and lets the radio report its state.
    FakeBleScanner& start(const QList<PairedDevice>& devices)
    {
        // The fake radio reports its state only once events are processed, and no scan is
        // requested before that. The list must name at least one phone: monitoring nobody lets the
        // radio go and would leave nothing to return.
        monitor.monitor(devices);
        QCoreApplication::processEvents();
        return *scanners.latest;
    }
    void hear(const PairedDevice& device, int rssi) { scanners.latest->advertise({ serviceOf(device) }, rssi); }

    const PairedDevice desk = phone(QStringLiteral("Desk phone"), 'a');
    const PairedDevice work = phone(QStringLiteral("Work phone"), 'b');
    Clock::time_point now {};
    // Time and scanners are declared before the monitor because its constructor takes the factory
    // and a lambda reading the time. Members are destroyed in reverse, so both also outlive it.
    FakeBleScanners scanners;
    ProximityMonitor monitor { scanners.factory(), [this] { return now; } };
    QList<Change> changes;
    int readings = 0;
    int bluetoothChanges = 0;
};

} // namespace ProximityMonitorTestDetail

using namespace ProximityMonitorTestDetail;

TEST_F(ProximityMonitorTest, ScansForEachPhonesIdentifierOnceTheRadioIsOn)
{
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(monitor.bluetooth(), Bluetooth::unknown);

    monitor.monitor({ desk, work });
    ASSERT_TRUE(scanners.latest);
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_TRUE(scanners.latest->scans.isEmpty()) << "nothing before the radio says it is on";

    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.bluetooth(), Bluetooth::on);
    EXPECT_EQ(bluetoothChanges, 1);
    // One scan covers both phones, in the order in which they were listed.
    EXPECT_EQ(scanners.latest->scans, QList<QList<QUuid>>({ { serviceOf(desk), serviceOf(work) } }));

    // Monitoring again rescans on the same radio.
    monitor.monitor({ work });
    EXPECT_EQ(scanners.made, 1);
    EXPECT_EQ(scanners.latest->scans.last(), QList<QUuid>({ serviceOf(work) }));
}

TEST_F(ProximityMonitorTest, ARadioThatIsNotOnIsNotScannedUntilItIs)
{
    // Has to be set before start(), which is where the radio is made.
    scanners.initialState = State::poweredOff;
    FakeBleScanner& scanner = start({ desk });
    EXPECT_EQ(monitor.bluetooth(), Bluetooth::off);
    // Changing the list while the radio is off is remembered but not scanned. Once it comes on, a
    // single scan asks for both phones, not one scan per call.
    monitor.monitor({ desk, work });
    EXPECT_TRUE(scanner.scans.isEmpty());

    scanner.setState(State::poweredOn);
    EXPECT_EQ(scanner.scans, QList<QList<QUuid>>({ { serviceOf(desk), serviceOf(work) } }));
}

TEST_F(ProximityMonitorTest, PhonesSharingAnIdentifierLeaveItToTheFirstListed)
{
    PairedDevice twin = phone(QStringLiteral("Twin"), 'a');
    FakeBleScanner& scanner = start({ desk, twin, work });
    EXPECT_EQ(scanner.scans.last(), QList<QUuid>({ serviceOf(desk), serviceOf(work) }));

    // On the air this is the same as hearing the desk phone, since both have the same identifier.
    // Crediting both would make one physical phone count twice.
    hear(twin, -40);
    EXPECT_TRUE(monitor.isNear(desk.id));
    EXPECT_FALSE(monitor.isNear(twin.id));
}

TEST_F(ProximityMonitorTest, ReadingsJudgeThePhoneAndTellEachChange)
{
    start({ desk, work });

    hear(desk, -40);
    EXPECT_TRUE(monitor.isNear(desk.id));
    EXPECT_FALSE(monitor.isNear(work.id));
    EXPECT_EQ(changes, QList<Change>({ { desk.id, true } }));
    // A reading is announced whether or not it changes the judgement, which is why this counter
    // and the list of changes grow separately.
    EXPECT_EQ(readings, 1);

    now += 1s;
    hear(desk, -50);
    ASSERT_TRUE(monitor.estimates().contains(desk.id));
    // 0.7 of -40 plus 0.3 of -50. At -43 the phone remains above the lower threshold of -54, hence
    // no second change.
    EXPECT_DOUBLE_EQ(*monitor.estimates()[desk.id].smoothedRSSI, -43);
    EXPECT_EQ(changes.size(), 1) << "still near";
    EXPECT_EQ(readings, 2);

    now += 1s;
    hear(desk, -80); // smoothed -54.1
    EXPECT_FALSE(monitor.isNear(desk.id));
    EXPECT_EQ(changes, QList<Change>({ { desk.id, true }, { desk.id, false } }));

    // No reading at all leaves everything as it was.
    hear(desk, 0);
    // The strength of 0 is not counted as a fourth reading.
    EXPECT_EQ(readings, 3);
}

TEST_F(ProximityMonitorTest, AnAdvertisementCountsForTheFirstPairedPhoneItLists)
{
    const QUuid stranger = QUuid::createUuid();
    // The order in the advertisement decides, not the order of pairing: in the first case the work
    // phone is listed ahead of the desk phone and wins, although it was paired second.
    const struct
    {
        const char* name;
        QList<QUuid> services;
        // Who is heard; nobody when null.
        QUuid heard;
    } cases[] = {
        { "the paired one after a stranger", { stranger, serviceOf(work), serviceOf(desk) }, work.id },
        { "the first of two paired ones", { serviceOf(desk), serviceOf(work) }, desk.id },
        { "only strangers", { stranger }, {} },
        { "no list", {}, {} },
    };
    for (const auto& [name, services, heard] : cases) {
        start({ desk, work });
        scanners.latest->advertise(services, -40);
        EXPECT_EQ(monitor.estimates().keys(), heard.isNull() ? QList<QUuid>() : QList<QUuid>({ heard })) << name;
        // Stopping forgets the estimates, so the next case starts from none.
        monitor.stop();
    }
}

TEST_F(ProximityMonitorTest, ASilentPhoneGoesFarOnceAtTheNextExpiry)
{
    start({ desk, work });
    hear(desk, -40);
    hear(work, -70);
    // Drops the report that the desk phone came near, leaving the list for what the expiry says.
    changes.clear();

    now += 4500ms;
    EXPECT_FALSE(monitor.isInRange(desk.id)) << "out of range before the expiry runs";
    EXPECT_TRUE(monitor.isNear(desk.id));

    const int before = readings;
    monitor.expireStale();
    EXPECT_EQ(changes, QList<Change>({ { desk.id, false } }));
    // Two estimates lose their strength, but the screens are told once for the whole pass.
    EXPECT_EQ(readings, before + 1);
    ASSERT_EQ(monitor.estimates().size(), 2) << "both stay, without a strength";
    EXPECT_FALSE(monitor.estimates()[desk.id].smoothedRSSI);
    EXPECT_FALSE(monitor.estimates()[work.id].smoothedRSSI);
    // Both phones were heard before the clock was moved, so the time of the last reading is still
    // the epoch; expiry does not touch it.
    EXPECT_EQ(monitor.estimates()[desk.id].lastReading, ProximityEstimator::Clock::time_point {});

    now += 1s;
    monitor.expireStale();
    EXPECT_EQ(changes.size(), 1);
    // With no strength left to drop, a second pass is silent.
    EXPECT_EQ(readings, before + 1);
}

TEST_F(ProximityMonitorTest, AFreshReadingSurvivesTheExpiry)
{
    start({ desk });
    hear(desk, -40);
    // Exactly at the limit, which still counts as fresh.
    now += 4s;
    EXPECT_TRUE(monitor.isInRange(desk.id));
    monitor.expireStale();
    EXPECT_TRUE(monitor.isNear(desk.id));
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(ProximityMonitorTest, TheTimerRunsTheExpiry)
{
    start({ desk });
    hear(desk, -40);
    now += 5s;
    // The moved clock makes the reading stale, but nothing is expired by hand: the loop has to run
    // until the monitor's own timer fires.
    waitUntil(&monitor, &ProximityMonitor::nearChanged, [&] { return !monitor.isNear(desk.id); });
    EXPECT_EQ(changes, QList<Change>({ { desk.id, true }, { desk.id, false } }));
}

TEST_F(ProximityMonitorTest, ARadioThatStopsBeingOnSendsNearPhonesFarAndResumesByItself)
{
    const struct
    {
        State state;
        Bluetooth bluetooth;
    } cases[] = {
        { State::poweredOff, Bluetooth::off },
        { State::unauthorized, Bluetooth::notAllowed },
        { State::unsupported, Bluetooth::unavailable },
        { State::unknown, Bluetooth::unknown },
    };
    for (const auto& [state, bluetooth] : cases) {
        // The previous case ended with stop(), so each case gets a new radio with its own scan
        // count.
        FakeBleScanner& scanner = start({ desk, work });
        hear(desk, -40);
        hear(work, -70);
        changes.clear();
        const int before = readings;

        scanner.setState(state);
        EXPECT_EQ(monitor.bluetooth(), bluetooth);
        EXPECT_TRUE(monitor.estimates().isEmpty());
        // The work phone was heard at -70 and never judged near, so losing it is no change.
        EXPECT_EQ(changes, QList<Change>({ { desk.id, false } })) << "only the near one";
        EXPECT_EQ(readings, before + 1);

        scanner.setState(State::poweredOn);
        EXPECT_EQ(monitor.bluetooth(), Bluetooth::on);
        // One scan from the start and one on resuming, with no new call to monitor().
        EXPECT_EQ(scanner.scans.size(), 2);
        EXPECT_EQ(scanner.scans.last(), QList<QUuid>({ serviceOf(desk), serviceOf(work) }));
        // Resuming reports nothing, because the phones have no estimate until they are heard
        // again.
        EXPECT_EQ(changes.size(), 1);
        monitor.stop();
    }
}

TEST_F(ProximityMonitorTest, StoppingOrMonitoringNobodyForgetsEverythingSilently)
{
    // An empty list must have the same effect as stop(), so both ways run through the same checks.
    const std::function<void(ProximityMonitor&)> ways[] = {
        [](ProximityMonitor& monitor) { monitor.stop(); },
        [](ProximityMonitor& monitor) { monitor.monitor({}); },
    };
    for (const auto& end : ways) {
        FakeBleScanner& scanner = start({ desk });
        hear(desk, -40);
        changes.clear();
        const int before = readings;

        end(monitor);
        EXPECT_EQ(scanner.stops, 1);
        EXPECT_FALSE(monitor.isMonitoring());
        EXPECT_TRUE(monitor.estimates().isEmpty());
        EXPECT_FALSE(monitor.isNear(desk.id));
        // The desk phone was near, yet no change to far is signalled. Whoever stops the monitor
        // has to treat its phones as no longer near without being told.
        EXPECT_TRUE(changes.isEmpty());
        EXPECT_EQ(readings, before + 1);
        // The scanner is released with a deferred deletion, which is delivered here explicitly.
        // Until then the reference taken from start() remains valid, as the check of its stop
        // count needs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(scanners.latest) << "the radio is let go";
    }

    // Monitoring again takes a new radio.
    start({ desk });
    // One radio for each of the two ways of stopping, and this one.
    EXPECT_EQ(scanners.made, 3);
    EXPECT_EQ(scanners.latest->scans.size(), 1);
}

TEST_F(ProximityMonitorTest, APhoneNoLongerPairedIsDroppedSilently)
{
    FakeBleScanner& scanner = start({ desk, work });
    hear(desk, -40);
    hear(work, -40);
    changes.clear();

    monitor.monitor({ work });
    EXPECT_EQ(monitor.estimates().keys(), QList<QUuid>({ work.id }));
    // Unlike a phone that falls silent, one that is taken off the list while near is dropped
    // without a change to far.
    EXPECT_TRUE(changes.isEmpty());
    EXPECT_EQ(scanner.scans.last(), QList<QUuid>({ serviceOf(work) }));
    hear(desk, -40);
    // The old identifier is no longer assigned to a phone, so an advertisement with it must not
    // bring the estimate back.
    EXPECT_FALSE(monitor.estimates().contains(desk.id));
}
