/*
 * Checks how the scanner turns what a Bluetooth daemon says on D-Bus into radio states and
 * advertisements. Each test has a private bus in the system bus's place and, once startDaemon has
 * run, a mock daemon on it that the fixture steers by method calls. The scanner reacts to the
 * mock's replies and signals, Reports collects what it emits, and waitFor runs the event loop
 * until the expected report is there. In the other direction, the mock's call log shows which
 * adapter methods the scanner called and in what order. A temporary directory takes the place of
 * the kernel's list of radio switches.
 */
#include "platform/bluetooth/BlueZBleScanner.h"

#include "support/Completion.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>

namespace BlueZBleScannerTestDetail {

using State = BleScanner::State;
using Advertisement = std::pair<QList<QUuid>, int>;

const QString bluezService = QStringLiteral("org.bluez");
// The mock's control interface, offered next to the interfaces it imitates. It adds methods,
// changes properties and returns the call log.
const QString mockControl = QStringLiteral("org.freedesktop.DBus.Mock");
// The object path the mock gives to an adapter named hci0, which is the name addAdapter uses.
const QString adapterPath = QStringLiteral("/org/bluez/hci0");

// Runs the event loop until `done` holds: the scanner's answers and the daemon's signals arrive as
// events.
void waitFor(const std::function<bool()>& done)
{
    // The condition is tested first, so one that already holds returns without handling an event.
    // Otherwise each round sleeps until an event arrives. There is no deadline here, so the
    // condition must be one that an event will make true.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Each state the scanner reported, and each advertisement it passed on.
struct Reports
{
    // Connect it right after making the scanner and before running the event loop, or the first
    // state is missed. The lambdas keep this object's address, so it must not be copied or moved
    // while the scanner can still emit.
    explicit Reports(BleScanner& scanner)
    {
        QObject::connect(&scanner, &BleScanner::stateChanged, [this](State state) { states.append(state); });
        QObject::connect(&scanner, &BleScanner::advertisementReceived, [this](const QList<QUuid>& services, int rssi) {
            heard.append({ services, rssi });
        });
    }
    QList<State> states;
    QList<Advertisement> heard;
};

// A bus playing the system bus, with python3-dbusmock's stand-in for the Bluetooth daemon when asked.
class BlueZBleScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString missing = PrivateBus::missingDbusmock(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        QProcess probe;
        // The template can be absent although dbusmock itself is installed, so a separate Python
        // process tries the import. A process that does not start and one that exits with an error
        // both lead to a skip.
        probe.start(PrivateBus::python(), { QStringLiteral("-c"), QStringLiteral("import dbusmock.templates.bluez5") });
        if (!probe.waitForFinished(-1) || probe.exitCode() != 0)
            GTEST_SKIP() << "python3-dbusmock has no bluez5 template";
        ASSERT_TRUE(m_bus.isRunning()) << m_bus.error.toStdString();
        m_connection = m_bus.connection(QStringLiteral("bluez-test"));
        ASSERT_TRUE(m_rfkill.isValid());
    }

    // Not part of SetUp, because one test needs the bus before the daemon is on it. Its assertions
    // leave only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void startDaemon()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The mock is told to use the system bus, and this variable makes that the private one,
        // where m_connection and the scanners are.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus.address);
        const QProcess* mock
            = m_bus.startHelper(PrivateBus::python(),
                                { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                                  QStringLiteral("--template"), QStringLiteral("bluez5") },
                                environment);
        ASSERT_TRUE(mock);
        ASSERT_TRUE(PrivateBus::waitForService(m_connection, bluezService, 15000, mock))
            << "the bluez5 template of python3-dbusmock did not come up";
        // A device heard with these services and this strength, announced as the daemon does.
        call(QStringLiteral("/"), mockControl, QStringLiteral("AddMethod"),
             { QStringLiteral("org.bluez.Mock"), QStringLiteral("AddHeardDevice"), QStringLiteral("sasn"),
               QStringLiteral("s"),
               QStringLiteral("path = '/org/bluez/hci0/dev_' + args[0].replace(':', '_')\n"
                              "props = {'Address': dbus.String(args[0], variant_level=1),\n"
                              "         'UUIDs': dbus.Array(args[1], signature='s', variant_level=1),\n"
                              "         'RSSI': dbus.Int16(args[2], variant_level=1)}\n"
                              "self.AddObject(path, 'org.bluez.Device1', props, [])\n"
                              "self.EmitSignal('org.freedesktop.DBus.ObjectManager', 'InterfacesAdded',\n"
                              "                'oa{sa{sv}}', [dbus.ObjectPath(path), {'org.bluez.Device1': props}])\n"
                              "ret = path\n") });
    }

    // Calls the mock and waits for the reply. An error reply fails the test without stopping it
    // and is still returned, so callers that read the arguments must first check that there are
    // some.
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(bluezService, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_connection.call(message);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    void addAdapter()
    {
        call(QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), QStringLiteral("AddAdapter"),
             { QStringLiteral("hci0"), QStringLiteral("Desk") });
    }

    // Returns the new device's object path, or an empty string if the call failed. The address
    // AA:BB:CC:DD:EE:01 gives /org/bluez/hci0/dev_AA_BB_CC_DD_EE_01.
    QString addHeardDevice(const QString& address, const QStringList& services, qint16 rssi)
    {
        // The strength stays a qint16 inside the variant because the mock's method was declared
        // with the signature "sasn", whose last letter is a 16-bit integer.
        const QDBusMessage reply
            = call(QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), QStringLiteral("AddHeardDevice"),
                   { address, services, QVariant::fromValue(rssi) });
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().toString();
    }

    // The mock changes the value and also announces it with a PropertiesChanged signal, which is
    // how a running scanner learns of it.
    void updateProperty(const QString& path, const QString& interface, const QString& name, const QVariant& value)
    {
        call(path, mockControl, QStringLiteral("UpdateProperties"), { interface, QVariantMap { { name, value } } });
    }

    // The adapter's methods that were called, in order, with their arguments.
    QList<std::pair<QString, QVariantList>> adapterCalls()
    {
        const QDBusMessage reply = call(adapterPath, mockControl, QStringLiteral("GetCalls"), {});
        QList<std::pair<QString, QVariantList>> calls;
        if (reply.arguments().isEmpty())
            return calls;
        // The reply is an array of structures, which Qt leaves undecoded without a registered type
        // for them, so it is unpacked by hand.
        const auto log = reply.arguments().constFirst().value<QDBusArgument>();
        log.beginArray();
        while (!log.atEnd()) {
            qulonglong time = 0;
            QString method;
            QVariantList arguments;
            log.beginStructure();
            // The fields must be read in the order they were sent: time, name, arguments. The time
            // is read only to get past it.
            log >> time >> method >> arguments;
            log.endStructure();
            calls.append({ method, arguments });
        }
        log.endArray();
        return calls;
    }
    QStringList adapterMethods()
    {
        QStringList methods;
        for (const auto& [method, arguments] : adapterCalls())
            methods.append(method);
        return methods;
    }

    // Tests make the scanner themselves, so each decides what is on the bus and in the switch
    // directory at that moment. Several scanners can share the connection.
    std::unique_ptr<BlueZBleScanner> makeScanner()
    {
        return std::make_unique<BlueZBleScanner>(m_connection, m_rfkill.path());
    }

    PrivateBus m_bus;
    // QDBusConnection has no default constructor, so it begins without a bus and SetUp assigns the
    // real one.
    QDBusConnection m_connection { QString() };
    QTemporaryDir m_rfkill;
};

} // namespace BlueZBleScannerTestDetail

using namespace BlueZBleScannerTestDetail;

TEST_F(BlueZBleScannerTest, WithoutTheDaemonOrAnAdapterThereIsNoRadioUntilOneIsAdded)
{
    // This scanner lives on through the whole test, so it also shows that a daemon and an adapter
    // arriving later are noticed without making a new scanner.
    const auto withoutDaemon = makeScanner();
    Reports early(*withoutDaemon);
    waitFor([&] { return !early.states.isEmpty(); });
    EXPECT_EQ(early.states, QList<State>({ State::unsupported }));

    ASSERT_NO_FATAL_FAILURE(startDaemon());
    const auto withoutAdapter = makeScanner();
    Reports late(*withoutAdapter);
    waitFor([&] { return !late.states.isEmpty(); });
    EXPECT_EQ(late.states, QList<State>({ State::unsupported }));

    addAdapter();
    // Both scanners must hear of the one adapter. Comparing the whole lists afterwards shows that
    // each went straight from unsupported to poweredOn with no state repeated or in between.
    waitFor([&] { return late.states.contains(State::poweredOn) && early.states.contains(State::poweredOn); });
    EXPECT_EQ(late.states, QList<State>({ State::unsupported, State::poweredOn }));
    EXPECT_EQ(early.states, QList<State>({ State::unsupported, State::poweredOn }))
        << "the daemon coming up is followed";

    call(QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), QStringLiteral("RemoveAdapter"),
         { QStringLiteral("hci0") });
    // The third entry is the one caused by the removal, after unsupported and poweredOn.
    waitFor([&] { return late.states.size() == 3; });
    EXPECT_EQ(late.states.last(), State::unsupported);
}

TEST_F(BlueZBleScannerTest, PowerIsFollowedAndARadioSwitchTurnsItOff)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    addAdapter();
    const auto scanner = makeScanner();
    Reports reports(*scanner);
    waitFor([&] { return !reports.states.isEmpty(); });
    EXPECT_EQ(reports.states, QList<State>({ State::poweredOn }));

    // Waiting for the list to grow to two and then to three entries ties each change of the
    // property to exactly one report.
    updateProperty(adapterPath, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered"), false);
    waitFor([&] { return reports.states.size() == 2; });
    EXPECT_EQ(scanner->state(), State::poweredOff);
    updateProperty(adapterPath, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered"), true);
    waitFor([&] { return reports.states.size() == 3; });
    EXPECT_EQ(scanner->state(), State::poweredOn);

    // The kernel's switch for this adapter, soft-blocked.
    const QDir rfkill(m_rfkill.path());
    // The directory's number differs from the adapter's; the name file inside is what says hci0.
    ASSERT_TRUE(rfkill.mkdir(QStringLiteral("rfkill2")));
    for (const auto& [name, value] :
         { std::pair { "type", "bluetooth\n" }, { "name", "hci0\n" }, { "soft", "1\n" }, { "hard", "0\n" } }) {
        QFile file(rfkill.filePath(QStringLiteral("rfkill2/") + QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(value);
    }
    // The adapter was switched back on above and is still powered on the bus, so poweredOff can
    // only come from the soft block. A new scanner is made once all four files are in place.
    const auto blocked = makeScanner();
    Reports blockedReports(*blocked);
    waitFor([&] { return !blockedReports.states.isEmpty(); });
    EXPECT_EQ(blockedReports.states, QList<State>({ State::poweredOff }));
}

TEST_F(BlueZBleScannerTest, AScanSetsItsFilterBeforeDiscoveringAndAStopEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    addAdapter();
    const auto scanner = makeScanner();
    Reports reports(*scanner);
    waitFor([&] { return scanner->state() == State::poweredOn; });
    const QList<QUuid> services { QUuid::createUuid(), QUuid::createUuid() };

    scanner->scan(services);
    // The call log is polled between events, since sending the calls is not reported by the
    // scanner. Once StartDiscovery is logged, an earlier filter call must be there too, and the
    // exact list below checks the order.
    waitFor([&] { return adapterMethods().contains(QStringLiteral("StartDiscovery")); });
    const auto calls = adapterCalls();
    ASSERT_EQ(adapterMethods(),
              QStringList({ QStringLiteral("SetDiscoveryFilter"), QStringLiteral("StartDiscovery") }));
    ASSERT_EQ(calls.first().second.size(), 1);
    // A map inside a variant arrives undecoded from D-Bus, so it needs qdbus_cast rather than a
    // plain conversion.
    const QVariantMap filter = qdbus_cast<QVariantMap>(calls.first().second.constFirst());
    // The services go out in the order given and without the braces Qt writes by default.
    EXPECT_EQ(filter.value(QStringLiteral("UUIDs")).toStringList(),
              QStringList({ services[0].toString(QUuid::WithoutBraces), services[1].toString(QUuid::WithoutBraces) }));
    EXPECT_EQ(filter.value(QStringLiteral("Transport")), QStringLiteral("le"));
    EXPECT_EQ(filter.value(QStringLiteral("DuplicateData")), true);
    // With a strength limit in the filter, BlueZ also signals new strengths of devices it already
    // knows. Only its presence is checked; the value is left to the scanner.
    EXPECT_TRUE(filter.contains(QStringLiteral("RSSI")));

    scanner->stopScan();
    waitFor([&] { return adapterMethods().contains(QStringLiteral("StopDiscovery")); });
    // Starting and stopping a scan are not state changes, so the list still holds just the first
    // report.
    EXPECT_EQ(reports.states, QList<State>({ State::poweredOn }));
}

TEST_F(BlueZBleScannerTest, EachStrengthHeardIsReportedWithTheDevicesServices)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    addAdapter();
    const auto scanner = makeScanner();
    Reports reports(*scanner);
    waitFor([&] { return scanner->state() == State::poweredOn; });
    const QUuid phone = QUuid::createUuid();
    // Not one of the services scanned for. It is listed first on the devices below to show that
    // the whole list is passed on in its order, not just the match.
    const QUuid other = QUuid::fromString(u"0000180f-0000-1000-8000-00805f9b34fb");
    scanner->scan({ phone });
    // Devices are added only once discovery runs, so that what is heard belongs to this scan.
    waitFor([&] { return adapterMethods().contains(QStringLiteral("StartDiscovery")); });

    const QString device
        = addHeardDevice(QStringLiteral("AA:BB:CC:DD:EE:01"),
                         { other.toString(QUuid::WithoutBraces), phone.toString(QUuid::WithoutBraces) }, -52);
    ASSERT_FALSE(device.isEmpty());
    waitFor([&] { return reports.heard.size() == 1; });
    // This signal carries the strength alone. The second report must still name both services, so
    // the scanner has to take them from what it learned when the device appeared.
    updateProperty(device, QStringLiteral("org.bluez.Device1"), QStringLiteral("RSSI"),
                   QVariant::fromValue(qint16(-47)));
    waitFor([&] { return reports.heard.size() == 2; });
    // The second entry is a valid service, yet the text beside it makes the whole list count as
    // empty. The strength of -60 is still reported.
    ASSERT_FALSE(
        addHeardDevice(QStringLiteral("AA:BB:CC:DD:EE:02"), { QStringLiteral("not a service"), phone.toString() }, -60)
            .isEmpty());
    waitFor([&] { return reports.heard.size() == 3; });

    EXPECT_EQ(reports.heard,
              QList<Advertisement>({ { { other, phone }, -52 }, { { other, phone }, -47 }, { {}, -60 } }))
        << "a list with anything but services in it counts as none";
}

TEST_F(BlueZBleScannerTest, ARefusedDiscoveryIsUnauthorized)
{
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    addAdapter();
    // Replaces the mock's StartDiscovery with one that raises AccessDenied. The adapter still
    // answers and is powered, so the scanner reports poweredOn first and learns of the refusal
    // only when it scans.
    call(adapterPath, mockControl, QStringLiteral("AddMethod"),
         { QStringLiteral("org.bluez.Adapter1"), QStringLiteral("StartDiscovery"), QString(), QString(),
           QStringLiteral("raise dbus.exceptions.DBusException('refused', "
                          "name='org.freedesktop.DBus.Error.AccessDenied')") });
    const auto scanner = makeScanner();
    Reports reports(*scanner);
    waitFor([&] { return scanner->state() == State::poweredOn; });

    scanner->scan({ QUuid::createUuid() });
    // The refusal comes back as the reply to the scanner's call, so the second state arrives some
    // time after scan returns.
    waitFor([&] { return reports.states.size() == 2; });
    EXPECT_EQ(reports.states, QList<State>({ State::poweredOn, State::unauthorized }));
}
