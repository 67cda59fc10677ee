#include "platform/notifications/NotificationCenter.h"

#include "platform/notifications/FreedesktopNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>

namespace {

NotificationCenter* installed = nullptr;
QPointer<FreedesktopNotificationCenter> standardCenter;

} // namespace

NotificationCenter& NotificationCenter::current()
{
    if (installed)
        return *installed;
    if (!standardCenter) {
        standardCenter = new FreedesktopNotificationCenter(QDBusConnection::sessionBus(),
                                                           FreedesktopNotificationCenter::standardStorePath(), {},
                                                           QCoreApplication::instance());
    }
    return *standardCenter;
}

void NotificationCenter::setCurrent(NotificationCenter* center)
{
    // Two schedulers over one store file would show the same reminder twice.
    if (center && standardCenter && center != standardCenter.data())
        delete standardCenter.data();
    installed = center;
}
