#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <optional>

class QDBusPendingCallWatcher;

// Notifications on the desktop's notification server (org.freedesktop.Notifications), with our own
// scheduler in front of it: the server only shows notifications now, so requests for later wait
// here. Pending requests are kept in a file with their identifier and due time only, never their
// content, so that they survive a restart; one that fell due while the application was closed is
// shown once at the next start. Delivered notifications can be closed only while this process still
// knows the server's id for them. Main thread only.
class FreedesktopNotificationCenter : public QObject, public NotificationCenter
{
    Q_OBJECT
public:
    // Content for a request that an earlier run left pending; nullopt keeps the request on file
    // untouched until a centre that knows its identifier starts.
    using ContentResolver = std::function<std::optional<NotificationContent>(const QString& identifier)>;

    // Loads the requests at `storePath` and shows, once, those whose moment has passed.
    FreedesktopNotificationCenter(const QDBusConnection& bus, const QString& storePath, ContentResolver resolver,
                                  QObject* parent = nullptr);
    ~FreedesktopNotificationCenter() override;

    // In the application's data folder.
    static QString standardStorePath();

    void requestAuthorization(int options, std::function<void(bool granted)> completion) override;
    // A request whose moment has already passed replaces the pending one but is never shown.
    void add(const NotificationRequest& request) override;
    void removePendingRequests(const QStringList& identifiers) override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;
    void removeAllPendingRequests() override;
    QStringList pendingRequestIdentifiers() const override;

public slots:
    // Shows every request whose moment has come. Runs on its own timer; call it too when the
    // computer wakes, since timers stand still during sleep.
    void deliverDueRequests();

private slots:
    void notificationClosed(uint id, uint reason);

private:
    struct Pending
    {
        QString identifier;
        // Local wall-clock time without a zone, so that it follows the computer's time zone.
        QDateTime due;
        // Known for requests added in this run; earlier runs' requests ask the resolver.
        std::optional<NotificationContent> content;
    };

    void load();
    void save() const;
    void show(const QString& identifier, const NotificationContent& content);
    void close(uint id);
    void arm();

    QDBusConnection m_bus;
    QString m_storePath;
    ContentResolver m_resolver;
    QList<Pending> m_pending;
    // The server's id of each notification shown and not yet closed.
    QHash<QString, uint> m_delivered;
    // Notify calls waiting for their id: identifier -> call number, and calls to close on arrival.
    QHash<QString, quint64> m_showing;
    QSet<quint64> m_closeWhenShown;
    quint64 m_nextCall = 1;
    QTimer m_timer;
};
