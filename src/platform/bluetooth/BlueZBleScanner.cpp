/*
 * Listens for Bluetooth Low Energy advertisements through the BlueZ daemon on the system bus. The
 * constructor subscribes to the daemon's signals and then loads its object tree; both feed the
 * maps of adapters and device services. update() derives the state from those maps, restarts
 * discovery when the adapter changed, and reports. Calls to the daemon are asynchronous, so two
 * generation counters, one for loading and one for scanning, let late replies be recognised and
 * dropped. Signals with a strength become advertisementReceived() while a scan is on.
 */
#include "platform/bluetooth/BlueZBleScanner.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <optional>

namespace bluezblescanner {

const QString bluez = QStringLiteral("org.bluez");
const QString objectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString adapter1 = QStringLiteral("org.bluez.Adapter1");
const QString device1 = QStringLiteral("org.bluez.Device1");
const QString accessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
// Weaker advertisements are not passed on. Setting any floor also lifts the daemon's default rule of
// reporting a device's strength only when it moved by several dBm, which would starve the smoothing.
constexpr qint16 weakestSignal = -100;

using Interfaces = QMap<QString, QVariantMap>;

// Qt delivers a nested map either already converted or as a raw argument, depending on where it
// sat in the message. The signature is checked before the cast, so a value of another shape gives
// nullopt and not an empty map.
std::optional<QVariantMap> variantMapOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{sv}"))
        return std::nullopt;
    return qdbus_cast<QVariantMap>(argument);
}

// The map from interface name to its properties, as InterfacesAdded carries it.
std::optional<Interfaces> interfacesOf(const QVariant& value)
{
    if (value.typeId() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{sa{sv}}"))
        return std::nullopt;
    return qdbus_cast<Interfaces>(argument);
}

std::optional<QString> pathOf(const QVariant& value)
{
    if (value.typeId() != qMetaTypeId<QDBusObjectPath>())
        return std::nullopt;
    return value.value<QDBusObjectPath>().path();
}

// Any entry that is no UUID makes the whole list unusable.
QList<QUuid> servicesOf(const QVariant& value)
{
    QStringList texts;
    if (value.typeId() == QMetaType::QStringList)
        texts = value.toStringList();
    else if (value.typeId() == qMetaTypeId<QDBusArgument>()
             && value.value<QDBusArgument>().currentSignature() == QLatin1String("as"))
        texts = qdbus_cast<QStringList>(value);
    else
        return {};
    QList<QUuid> services;
    services.reserve(texts.size());
    for (const QString& text : std::as_const(texts)) {
        const QUuid service = QUuid::fromString(text);
        if (service.isNull())
            return {};
        services.append(service);
    }
    return services;
}

// A missing property is an invalid QVariant and gives nullopt; toInt() alone would turn it into a
// strength of 0 dBm.
std::optional<int> signalOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::Short || value.typeId() == QMetaType::Int)
        return value.toInt();
    return std::nullopt;
}

// The slash keeps "/org/bluez/hci1" from matching devices of "/org/bluez/hci10". An empty folder,
// meaning no adapter, matches nothing.
bool isUnder(const QString& path, const QString& folder)
{
    return !folder.isEmpty() && path.startsWith(folder + u'/');
}

// The kernel ends these values with a newline, hence the trimming. A file that cannot be read
// gives an empty string, which isBlockedByRfkill() does not take for "1".
QString readLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(64)).trimmed();
}

} // namespace bluezblescanner

using namespace bluezblescanner;

BlueZBleScanner::BlueZBleScanner(QDBusConnection systemBus, QString rfkillFolder, QObject* parent)
    : BleScanner(parent)
    , m_bus(std::move(systemBus))
    , m_rfkillFolder(std::move(rfkillFolder))
{
    if (!m_bus.isConnected()) {
        // Queued, so that whoever makes the scanner can connect to stateChanged() before the first
        // report.
        QMetaObject::invokeMethod(
            this, [this] { update(); }, Qt::QueuedConnection);
        return;
    }
    m_ownerWatcher = new QDBusServiceWatcher(bluez, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &BlueZBleScanner::onOwnerChanged);
    m_bus.connect(bluez, QStringLiteral("/"), objectManager, QStringLiteral("InterfacesAdded"), this,
                  SLOT(onInterfacesAdded(QDBusMessage)));
    m_bus.connect(bluez, QStringLiteral("/"), objectManager, QStringLiteral("InterfacesRemoved"), this,
                  SLOT(onInterfacesRemoved(QDBusMessage)));
    // Every object of the daemon: the adapters and each device heard.
    m_bus.connect(bluez, QString(), properties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QDBusMessage)));
    // Comes after the subscriptions, so a change made while the listing is under way is not
    // missed.
    loadObjects();
}

BlueZBleScanner::~BlueZBleScanner()
{
    // The daemon ends a client's discovery only when its connection closes, and the system bus
    // connection is shared.
    stopScan();
}

void BlueZBleScanner::scan(const QList<QUuid>& services)
{
    // No advertisement can match an empty list, so this ends the scan.
    if (services.isEmpty()) {
        stopScan();
        return;
    }
    // This is the state last reported, so a scan can start only after listeners were told
    // poweredOn.
    if (m_state != State::poweredOn)
        return;
    m_services = services;
    m_scanning = true;
    startDiscovery();
}

void BlueZBleScanner::stopScan()
{
    // Makes a filter reply still on its way outdated; otherwise it would go on to start discovery
    // after the stop.
    ++m_scanGeneration;
    // The adapter is noted as soon as a start is requested, so a stop is sent even when the daemon
    // has not confirmed the start.
    const bool started = !m_scanningAdapter.isEmpty();
    if (started && m_bus.isConnected())
        m_bus.send(QDBusMessage::createMethodCall(bluez, m_scanningAdapter, adapter1, QStringLiteral("StopDiscovery")));
    m_scanning = false;
    m_services.clear();
    m_scanningAdapter.clear();
}

void BlueZBleScanner::loadObjects()
{
    // A newer load, or a change of the daemon's owner, raises the counter and makes this reply
    // outdated.
    const quint64 generation = ++m_loadGeneration;
    const QDBusMessage call = QDBusMessage::createMethodCall(bluez, QStringLiteral("/"), objectManager,
                                                             QStringLiteral("GetManagedObjects"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_loadGeneration)
            return;
        const QDBusMessage reply = watcher->reply();
        // The listing is complete, so it replaces what earlier signals added.
        forgetObjects();
        // Any error reply counts as no daemon; a denied one is kept apart, so evaluate() can
        // report unauthorized.
        m_daemonPresent = reply.type() == QDBusMessage::ReplyMessage;
        m_denied = reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == accessDenied;
        if (m_daemonPresent && !reply.arguments().isEmpty()
            && reply.arguments().constFirst().typeId() == qMetaTypeId<QDBusArgument>()) {
            const auto objects = reply.arguments().constFirst().value<QDBusArgument>();
            // Object path to interface name to properties. Checked first, because the streaming
            // below relies on exactly this shape.
            if (objects.currentSignature() == QLatin1String("a{oa{sa{sv}}}")) {
                objects.beginMap();
                while (!objects.atEnd()) {
                    QDBusObjectPath path;
                    Interfaces interfaces;
                    objects.beginMapEntry();
                    objects >> path >> interfaces;
                    objects.endMapEntry();
                    addInterfaces(path.path(), interfaces, false);
                }
                objects.endMap();
            }
        }
        update();
    });
}

// `announce`: a device that has just been heard; the daemon's listing at start holds devices it
// remembers, whose strength may be old.
void BlueZBleScanner::addInterfaces(const QString& path, const Interfaces& interfaces, bool announce)
{
    // A daemon that sends no PowerState leaves it empty, which evaluate() does not read as
    // blocked; a missing Powered counts as off.
    if (const auto adapter = interfaces.constFind(adapter1); adapter != interfaces.cend()) {
        m_adapters.insert(path,
                          Adapter { adapter->value(QStringLiteral("Powered")).toBool(),
                                    adapter->value(QStringLiteral("PowerState")).toString() });
    }
    if (const auto device = interfaces.constFind(device1); device != interfaces.cend()) {
        // Kept for each device, because later signals often carry only a new strength and the
        // services must be looked up.
        m_deviceServices.insert(path, servicesOf(device->value(QStringLiteral("UUIDs"))));
        const std::optional<int> rssi = signalOf(device->value(QStringLiteral("RSSI")));
        if (announce && rssi && m_scanning && isUnder(path, adapterPath()))
            emit advertisementReceived(m_deviceServices.value(path), *rssi);
    }
}

void BlueZBleScanner::forgetObjects()
{
    m_adapters.clear();
    m_deviceServices.clear();
}

// The first path in key order: with hci0 and hci1 present, hci0 is used until it is removed. Empty
// when there is no adapter.
QString BlueZBleScanner::adapterPath() const
{
    return m_adapters.isEmpty() ? QString() : m_adapters.firstKey();
}

// The order matters: a refusal outranks missing objects, and the power checks need an adapter. The
// last part of the path, "hci0" in "/org/bluez/hci0", is the name that the rfkill entries use.
BleScanner::State BlueZBleScanner::evaluate() const
{
    if (m_denied)
        return State::unauthorized;
    const QString path = adapterPath();
    if (!m_daemonPresent || path.isEmpty())
        return State::unsupported;
    const Adapter adapter = m_adapters.value(path);
    if (!adapter.powered || adapter.powerState == QLatin1String("off-blocked")
        || isBlockedByRfkill(path.section(u'/', -1)))
        return State::poweredOff;
    return State::poweredOn;
}

bool BlueZBleScanner::isBlockedByRfkill(const QString& adapter) const
{
    const QDir folder(m_rfkillFolder);
    for (const QString& entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString switchFolder = folder.filePath(entry);
        const auto read = [&](const char* name) { return readLine(switchFolder + u'/' + QLatin1String(name)); };
        // The folder also holds switches of other radios and adapters. The first entry that
        // matches decides, and without one the adapter counts as unblocked.
        if (read("type") != QLatin1String("bluetooth") || read("name") != adapter)
            continue;
        return read("soft") == QLatin1String("1") || read("hard") == QLatin1String("1");
    }
    return false;
}

void BlueZBleScanner::update()
{
    // m_state still holds the previous state until report() runs. The restart below therefore
    // happens only when the radio was on before and still is, as when hci0 is removed while hci1
    // is there; a radio that comes back is announced by report() instead.
    const State next = evaluate();
    if (next != State::poweredOn)
        m_scanningAdapter.clear(); // the daemon ends every discovery when the radio goes
    else if (m_scanning && m_state == State::poweredOn && m_scanningAdapter != adapterPath())
        startDiscovery(); // the adapter scanned on went away; another one is there
    report(next);
}

void BlueZBleScanner::report(State state)
{
    // The first report goes out even when it equals the initial value of m_state.
    if (m_reported && state == m_state)
        return;
    m_reported = true;
    // Stored before the signal, so a listener may call scan() straight from its slot and find
    // poweredOn.
    m_state = state;
    emit stateChanged(state);
}

// The filter belongs to this connection's discovery, so both go over the same connection, and the
// filter first.
void BlueZBleScanner::startDiscovery()
{
    const QString adapter = adapterPath();
    if (adapter.isEmpty())
        return;
    // Noted before the daemon answers, so an update() in the meantime does not start a second
    // discovery on the same adapter.
    m_scanningAdapter = adapter;
    const quint64 generation = ++m_scanGeneration;
    QStringList services;
    for (const QUuid& service : std::as_const(m_services))
        services.append(service.toString(QUuid::WithoutBraces).toLower());
    // DuplicateData asks for repeated advertisements of a device too. The daemon expects RSSI as a
    // 16-bit integer, which is why weakestSignal is a qint16 and is wrapped with its type.
    const QVariantMap filter {
        { QStringLiteral("UUIDs"), services },
        { QStringLiteral("Transport"), QStringLiteral("le") },
        { QStringLiteral("DuplicateData"), true },
        { QStringLiteral("RSSI"), QVariant::fromValue(weakestSignal) },
    };
    QDBusMessage setFilter
        = QDBusMessage::createMethodCall(bluez, adapter, adapter1, QStringLiteral("SetDiscoveryFilter"));
    setFilter << filter;
    auto* filterSet = new QDBusPendingCallWatcher(m_bus.asyncCall(setFilter), this);
    connect(filterSet, &QDBusPendingCallWatcher::finished, this, [this, filterSet, adapter, generation] {
        filterSet->deleteLater();
        // A stop or a newer scan came in between, and this chain must not start discovery any
        // more.
        if (generation != m_scanGeneration)
            return;
        // Only a refusal ends the chain here; after any other filter error discovery is still
        // started.
        denyOn(filterSet->reply());
        if (m_denied)
            return;
        // Already discovering is an error the daemon gives when a scan is replaced: the new filter
        // applies all the same.
        const QDBusMessage start
            = QDBusMessage::createMethodCall(bluez, adapter, adapter1, QStringLiteral("StartDiscovery"));
        auto* started = new QDBusPendingCallWatcher(m_bus.asyncCall(start), this);
        connect(started, &QDBusPendingCallWatcher::finished, this, [this, started, generation] {
            started->deleteLater();
            if (generation == m_scanGeneration)
                denyOn(started->reply());
        });
    });
}

// Other errors leave the state alone. A refusal lasts until the objects are loaded again or the
// daemon changes its owner.
void BlueZBleScanner::denyOn(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage || reply.errorName() != accessDenied)
        return;
    m_denied = true;
    update();
}

void BlueZBleScanner::onInterfacesAdded(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const std::optional<QString> path = pathOf(arguments[0]);
    const std::optional<Interfaces> interfaces = interfacesOf(arguments[1]);
    if (!path || !interfaces)
        return;
    // Only adapters enter into the state, so the many devices heard during a scan do not each
    // cause a new evaluation.
    const bool isAdapter = interfaces->contains(adapter1);
    addInterfaces(*path, *interfaces, true);
    if (isAdapter)
        update();
}

void BlueZBleScanner::onInterfacesRemoved(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const std::optional<QString> path = pathOf(arguments[0]);
    if (!path)
        return;
    const QStringList interfaces = arguments[1].toStringList();
    if (interfaces.contains(device1))
        m_deviceServices.remove(*path);
    // The removal count is 0 for an adapter that was not known, and then nothing has changed.
    if (interfaces.contains(adapter1) && m_adapters.remove(*path) > 0) {
        // The daemon need not announce the adapter's devices going with it.
        m_deviceServices.removeIf([&](const auto& device) { return isUnder(device.key(), *path); });
        update();
    }
}

void BlueZBleScanner::onPropertiesChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString interface = arguments[0].toString();
    const std::optional<QVariantMap> changed = variantMapOf(arguments[1]);
    if (!changed)
        return;
    const QString path = message.path();
    if (interface == adapter1) {
        const auto adapter = m_adapters.find(path);
        // The signal holds only what changed, which is not enough to describe an unknown adapter;
        // the listing or InterfacesAdded brings it whole.
        if (adapter == m_adapters.end())
            return;
        // A property absent from the signal keeps its stored value.
        if (const auto powered = changed->constFind(QStringLiteral("Powered")); powered != changed->cend())
            adapter->powered = powered->toBool();
        if (const auto powerState = changed->constFind(QStringLiteral("PowerState")); powerState != changed->cend())
            adapter->powerState = powerState->toString();
        update();
    } else if (interface == device1) {
        // Stored before the strength is looked at, so an advertisement in the same signal goes out
        // with the new services.
        if (const auto services = changed->constFind(QStringLiteral("UUIDs")); services != changed->cend())
            m_deviceServices.insert(path, servicesOf(*services));
        // A change without a strength, such as a new name, is not an advertisement and emits
        // nothing.
        const std::optional<int> rssi = signalOf(changed->value(QStringLiteral("RSSI")));
        if (rssi && m_scanning && isUnder(path, adapterPath()))
            emit advertisementReceived(m_deviceServices.value(path), *rssi);
    }
}

void BlueZBleScanner::onOwnerChanged(const QString&, const QString&, const QString& newOwner)
{
    // A restarted daemon knows nothing of this client's discovery.
    forgetObjects();
    // Until a new listing arrives there is no adapter, so update() reports unsupported even when a
    // new daemon has already taken the name.
    m_daemonPresent = false;
    m_denied = false;
    m_scanningAdapter.clear();
    // A listing asked of the previous owner must not fill the maps again.
    ++m_loadGeneration;
    update();
    // An empty name means that the daemon has gone; its return calls this slot again.
    if (!newOwner.isEmpty())
        loadObjects();
}
