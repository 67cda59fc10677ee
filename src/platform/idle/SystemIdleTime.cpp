#include "platform/idle/SystemIdleTime.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <ctime>

// Xlib's macros (Bool, Status, None) clash with Qt's names; include it last.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

SystemIdleTime::SystemIdleTime(QObject* parent)
    : QObject(parent)
    , m_lastInput(bootTimeNanoseconds())
{
    if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            int eventBase = 0;
            int errorBase = 0;
            if (x11->display() && XScreenSaverQueryExtension(x11->display(), &eventBase, &errorBase))
                m_display = x11->display();
        }
    }
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

SystemIdleTime::~SystemIdleTime()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

double SystemIdleTime::secondsSinceLastInput()
{
    if (m_display) {
        XScreenSaverInfo* info = XScreenSaverAllocInfo();
        if (info) {
            const Window root = DefaultRootWindow(static_cast<Display*>(m_display));
            const bool ok = XScreenSaverQueryInfo(static_cast<Display*>(m_display), root, info) != 0;
            const double seconds = static_cast<double>(info->idle) / 1000.0;
            XFree(info);
            if (ok)
                return seconds;
        }
    }
    return static_cast<double>(bootTimeNanoseconds() - m_lastInput) / 1e9;
}

bool SystemIdleTime::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
        m_lastInput = bootTimeNanoseconds();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

std::int64_t SystemIdleTime::bootTimeNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
