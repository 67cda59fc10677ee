#pragma once

#include "common/Timestamp.h"

#include <QString>
#include <QStringList>
#include <functional>

// What a notification shows. Never anything private: reminders carry generic text only.
struct NotificationContent
{
    QString title;
    QString body;
    // The desktop's default notification sound.
    bool playsSound = true;

    bool operator==(const NotificationContent&) const = default;
};

// One notification to show at a moment, under an identifier that names it for replacement and removal.
struct NotificationRequest
{
    QString identifier;
    NotificationContent content;
    // Shown at this wall-clock time in the time zone the computer has when it comes.
    Timestamp fireDate;
};

// The user's notification centre: requests wait until their moment, then show on the desktop.
// Main thread only; completions also arrive on the main thread.
class NotificationCenter
{
public:
    enum AuthorizationOption
    {
        alert = 0x1,
        sound = 0x2,
        badge = 0x4
    };

    virtual ~NotificationCenter() = default;

    // Answers whether notifications can be shown at all. `completion` runs later, never from within the call.
    virtual void requestAuthorization(int options, std::function<void(bool granted)> completion) = 0;
    // Replaces any pending request with the same identifier. Failures are not reported.
    virtual void add(const NotificationRequest& request) = 0;
    virtual void removePendingRequests(const QStringList& identifiers) = 0;
    virtual void removeDeliveredNotifications(const QStringList& identifiers) = 0;
    virtual void removeAllPendingRequests() = 0;
    virtual QStringList pendingRequestIdentifiers() const = 0;

    // The application's centre: the one installed with `setCurrent`, otherwise one on the session
    // bus, made on first use.
    static NotificationCenter& current();
    // Installs `center` (not owned) as the current one; nullptr goes back to the standard one.
    static void setCurrent(NotificationCenter* center);
};
