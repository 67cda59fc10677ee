#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <algorithm>

// An in-memory notification centre: pending requests, notifications on screen, and a permission
// answer the test chooses.
class FakeNotificationCenter : public NotificationCenter
{
public:
    void requestAuthorization(int options, std::function<void(bool granted)> completion) override
    {
        requestedOptions.append(options);
        // Tied to this centre: an answer still queued when a test ends never reaches the next one.
        QTimer::singleShot(0, &answers,
                           [completion = std::move(completion), granted = grants] { completion(granted); });
    }
    void add(const NotificationRequest& request) override
    {
        removePendingRequests({ request.identifier });
        pending.append(request);
    }
    void removePendingRequests(const QStringList& identifiers) override
    {
        pending.removeIf([&](const NotificationRequest& r) { return identifiers.contains(r.identifier); });
    }
    void removeDeliveredNotifications(const QStringList& identifiers) override
    {
        delivered.removeIf([&](const NotificationRequest& r) { return identifiers.contains(r.identifier); });
    }
    void removeAllPendingRequests() override { pending.clear(); }
    QStringList pendingRequestIdentifiers() const override
    {
        QStringList identifiers;
        for (const NotificationRequest& r : pending)
            identifiers.append(r.identifier);
        return identifiers;
    }

    // Shows the pending request under `identifier` as if its moment had come.
    void deliver(const QString& identifier)
    {
        const auto it = std::find_if(pending.begin(), pending.end(),
                                     [&](const NotificationRequest& r) { return r.identifier == identifier; });
        if (it == pending.end())
            return;
        delivered.append(*it);
        pending.erase(it);
    }

    bool grants = true;
    QList<int> requestedOptions;
    QList<NotificationRequest> pending;
    QList<NotificationRequest> delivered;

private:
    QObject answers;
};
