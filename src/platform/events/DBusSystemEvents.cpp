/*
 * Turns D-Bus signals and Qt's focus changes into the signals of SystemEvents. The constructor
 * does the wiring: it subscribes to suspend notices, looks up this process's login session,
 * subscribes to that session's Lock, then adds the screen savers and the application state. After
 * that the slots run from the event loop and each translates one source. A bus that is not
 * connected is passed over, so its events never come while the other sources still work.
 */
#include "platform/events/DBusSystemEvents.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QtGlobal>
#include <unistd.h>

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString login1Session = QStringLiteral("org.freedesktop.login1.Session");
constexpr int lookupTimeoutMs = 2000;

} // namespace

DBusSystemEvents::DBusSystemEvents(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent)
    : SystemEvents(parent)
    , m_systemBus(std::move(systemBus))
    , m_sessionBus(std::move(sessionBus))
{
    if (m_systemBus.isConnected()) {
        m_systemBus.connect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), this,
                            SLOT(onPrepareForSleep(bool)));
        // The path must be known before Lock is subscribed to, because the match is fixed at that
        // moment. The lookup blocks the constructor for up to two calls of 2000 ms each.
        m_sessionPath = findSessionPath();
        // Without a known session, any session's lock counts: locking too often is the safe side.
        m_systemBus.connect(login1Service, m_sessionPath, login1Session, QStringLiteral("Lock"), this,
                            SLOT(onSessionLock()));
    }
    if (m_sessionBus.isConnected()) {
        for (const QString& interface :
             { QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver") }) {
            // Empty service and path match any sender and object, so only the interface and signal
            // name decide.
            m_sessionBus.connect(QString(), QString(), interface, QStringLiteral("ActiveChanged"), this,
                                 SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
    // qGuiApp casts whatever application there is; a program without a GUI has no focus to lose.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Read before connecting, so that the first change is compared with the real state and not
        // with the member's default of active.
        m_applicationState = QGuiApplication::applicationState();
        connect(application, &QGuiApplication::applicationStateChanged, this,
                &DBusSystemEvents::onApplicationStateChanged);
    }
}

QString DBusSystemEvents::findSessionPath()
{
    QDBusMessage byProcess
        = QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager, QStringLiteral("GetSessionByPID"));
    // The cast fixes the D-Bus type: the method takes an unsigned 32-bit number, and a signed
    // argument would not match its signature.
    byProcess << static_cast<uint>(::getpid());
    QDBusMessage reply = m_systemBus.call(byProcess, QDBus::Block, lookupTimeoutMs);
    // An error or a timeout arrives as another message type and falls through to the lookup by
    // session id.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();

    // Processes outside the session's scope (started by a service manager) still know its id.
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    if (sessionId.isEmpty())
        return {};
    QDBusMessage byId
        = QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager, QStringLiteral("GetSession"));
    byId << sessionId;
    reply = m_systemBus.call(byId, QDBus::Block, lookupTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
    return {};
}

void DBusSystemEvents::onPrepareForSleep(bool starting)
{
    if (starting)
        emit willSleep();
    else
        emit didWake();
}

void DBusSystemEvents::onSessionLock()
{
    emit screenIsLocked();
}

void DBusSystemEvents::onScreenSaverActiveChanged(bool active)
{
    if (active)
        emit screensDidSleep();
}

void DBusSystemEvents::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Only leaving the active state counts: active to inactive emits, a later inactive to hidden
    // does not.
    const bool wasActive = m_applicationState == Qt::ApplicationActive;
    m_applicationState = state;
    if (wasActive && state != Qt::ApplicationActive)
        emit didResignActive();
}
