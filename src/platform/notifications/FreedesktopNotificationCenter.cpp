#include "platform/notifications/FreedesktopNotificationCenter.h"

#include "common/AtomicFile.h"
#include "common/Clock.h"
#include "common/Error.h"
#include "common/Json.h"
#include "platform/paths/AppPaths.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QLoggingCategory>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(notificationsLog, "moravelle.notifications")

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

const QString applicationName = QStringLiteral("Moravelle");
const QString dueFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// Timers stand still while the computer sleeps: waking at least this often re-reads the wall clock,
// so a request falls due within this long of its moment after a sleep.
constexpr qint64 longestWaitMilliseconds = 30'000;
constexpr int serverTimeoutMilliseconds = 5'000;

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(service, objectPath, interfaceName, method);
}

QDateTime localNow()
{
    return Clock::now().toDateTime().toLocalTime();
}

// Runs `handler` on the main thread once the call has its answer. A call that failed at once (no
// bus) is finished before any watcher could see it finish, so it is answered on the next turn.
template<typename Handler> void whenFinished(const QDBusPendingCall& call, QObject* context, Handler handler)
{
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    auto answered = std::make_shared<bool>(false);
    auto answer = [watcher, answered, handler = std::move(handler)] {
        if (std::exchange(*answered, true))
            return;
        watcher->deleteLater();
        handler(*watcher);
    };
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, answer);
    if (watcher->isFinished())
        QMetaObject::invokeMethod(context, answer, Qt::QueuedConnection);
}

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(const QDBusConnection& bus, const QString& storePath,
                                                             ContentResolver resolver, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_storePath(storePath)
    , m_resolver(std::move(resolver))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FreedesktopNotificationCenter::deliverDueRequests);
    m_bus.connect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
    load();
    deliverDueRequests();
}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter()
{
    m_bus.disconnect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
}

QString FreedesktopNotificationCenter::standardStorePath()
{
    return AppPaths::dataDir() + QStringLiteral("/PendingNotifications.json");
}

void FreedesktopNotificationCenter::requestAuthorization(int, std::function<void(bool granted)> completion)
{
    // Notifications can be shown exactly when a notification server answers; there is no
    // per-application permission on this desktop.
    whenFinished(m_bus.asyncCall(methodCall(QStringLiteral("GetServerInformation")), serverTimeoutMilliseconds), this,
                 [completion = std::move(completion)](const QDBusPendingCall& call) {
                     if (call.isError())
                         qCInfo(notificationsLog) << "No notification server:" << call.error().message();
                     if (completion)
                         completion(!call.isError());
                 });
}

void FreedesktopNotificationCenter::add(const NotificationRequest& request)
{
    m_pending.removeIf([&](const Pending& p) { return p.identifier == request.identifier; });
    const QDateTime due = request.fireDate.toDateTime().toLocalTime();
    // Like a calendar trigger whose moment has passed, it would never fire.
    if (due > localNow())
        m_pending.append(Pending { request.identifier, due, request.content });
    save();
    arm();
}

void FreedesktopNotificationCenter::removePendingRequests(const QStringList& identifiers)
{
    if (m_pending.removeIf([&](const Pending& p) { return identifiers.contains(p.identifier); }) == 0)
        return;
    save();
    arm();
}

void FreedesktopNotificationCenter::removeDeliveredNotifications(const QStringList& identifiers)
{
    for (const QString& identifier : identifiers) {
        if (const auto shown = m_delivered.find(identifier); shown != m_delivered.end()) {
            close(shown.value());
            m_delivered.erase(shown);
        }
        if (const auto showing = m_showing.find(identifier); showing != m_showing.end()) {
            m_closeWhenShown.insert(showing.value());
            m_showing.erase(showing);
        }
    }
}

void FreedesktopNotificationCenter::removeAllPendingRequests()
{
    m_pending.clear();
    save();
    arm();
}

QStringList FreedesktopNotificationCenter::pendingRequestIdentifiers() const
{
    QStringList identifiers;
    for (const Pending& p : m_pending)
        identifiers.append(p.identifier);
    return identifiers;
}

void FreedesktopNotificationCenter::deliverDueRequests()
{
    const QDateTime now = localNow();
    QList<Pending> due;
    const auto removed = m_pending.removeIf([&](const Pending& p) {
        if (!p.content || p.due > now)
            return false;
        due.append(p);
        return true;
    });
    if (removed > 0) {
        // Dropped from the file first: a reminder is shown at most once, even after a crash.
        save();
        std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.due < b.due; });
        for (const Pending& p : due)
            show(p.identifier, *p.content);
    }
    arm();
}

void FreedesktopNotificationCenter::notificationClosed(uint id, uint)
{
    for (auto it = m_delivered.begin(); it != m_delivered.end(); ++it) {
        if (it.value() == id) {
            m_delivered.erase(it);
            return;
        }
    }
}

void FreedesktopNotificationCenter::load()
{
    QFile file(m_storePath);
    if (!file.exists())
        return;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw SystemError(QStringLiteral("read"), m_storePath, EIO);
        const Json::Value root = Json::decode(file.readAll());
        const auto requests = root.find("requests");
        if (requests == root.end() || !requests->is_array())
            throw Json::JsonError(Json::JsonError::missingKey, "requests");
        for (const Json::Value& entry : *requests) {
            const auto identifier = Json::string(entry, "identifier");
            const auto dueText = Json::string(entry, "due");
            if (!identifier || identifier->isEmpty() || !dueText)
                continue;
            QDateTime due = QDateTime::fromString(*dueText, dueFormat);
            if (!due.isValid())
                continue;
            due.setTimeSpec(Qt::LocalTime);
            m_pending.removeIf([&](const Pending& p) { return p.identifier == *identifier; });
            m_pending.append(Pending { *identifier, due,
                                       m_resolver ? m_resolver(*identifier) : std::optional<NotificationContent>() });
        }
    } catch (const Error& error) {
        // Starting without the damaged list beats never starting; the next change rewrites it.
        qCWarning(notificationsLog) << "Pending notifications could not be read:" << error.localizedDescription();
        m_pending.clear();
    } catch (const std::exception& error) {
        qCWarning(notificationsLog) << "Pending notifications could not be read:" << error.what();
        m_pending.clear();
    }
}

void FreedesktopNotificationCenter::save() const
{
    Json::Value requests = Json::Value::array();
    for (const Pending& p : m_pending) {
        Json::Value entry = Json::Value::object();
        Json::put(entry, "identifier", p.identifier);
        Json::put(entry, "due", p.due.toString(dueFormat));
        requests.push_back(std::move(entry));
    }
    Json::Value root = Json::Value::object();
    root["requests"] = std::move(requests);
    try {
        AtomicFile::write(m_storePath, Json::encode(root));
    } catch (const Error& error) {
        qCWarning(notificationsLog) << "Pending notifications could not be saved:" << error.localizedDescription();
    }
}

void FreedesktopNotificationCenter::show(const QString& identifier, const NotificationContent& content)
{
    QVariantMap hints;
    if (content.playsSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // A new notification under the same identifier takes the place of the one still on screen.
    const uint replaces = m_delivered.value(identifier, 0);
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    call << applicationName << replaces << QString() << content.title << content.body << QStringList() << hints
         << qint32(-1);

    const quint64 number = m_nextCall++;
    m_showing.insert(identifier, number);
    whenFinished(m_bus.asyncCall(call, serverTimeoutMilliseconds), this,
                 [this, identifier, number](const QDBusPendingCall& finished) {
                     const QDBusPendingReply<uint> reply = finished;
                     const bool current = m_showing.value(identifier) == number;
                     if (current)
                         m_showing.remove(identifier);
                     const bool toClose = m_closeWhenShown.remove(number);
                     if (reply.isError()) {
                         qCWarning(notificationsLog) << "A notification could not be shown:" << reply.error().message();
                         return;
                     }
                     if (toClose)
                         close(reply.value());
                     else if (current)
                         m_delivered.insert(identifier, reply.value());
                 });
}

void FreedesktopNotificationCenter::close(uint id)
{
    QDBusMessage call = methodCall(QStringLiteral("CloseNotification"));
    call << id;
    m_bus.asyncCall(call, serverTimeoutMilliseconds);
}

void FreedesktopNotificationCenter::arm()
{
    std::optional<QDateTime> earliest;
    for (const Pending& p : m_pending) {
        if (p.content && (!earliest || p.due < *earliest))
            earliest = p.due;
    }
    if (!earliest) {
        m_timer.stop();
        return;
    }
    const qint64 wait = std::clamp<qint64>(localNow().msecsTo(*earliest) + 1, 0, longestWaitMilliseconds);
    m_timer.start(std::chrono::milliseconds(wait));
}
