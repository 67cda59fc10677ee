/*
 * Measures idle time from the X screen saver extension where that is available, and otherwise from
 * the last input event this application received. The constructor chooses by setting m_display or
 * leaving it null. The event filter keeps m_lastInput current in both cases, so a failed X query
 * still has a usable time to fall back on.
 */
#include "platform/idle/SystemIdleTime.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <ctime>

namespace {
// Defined at the end of the file: Xlib's macros (KeyPress, Bool, None) clash with Qt's names.
bool hasScreenSaverExtension(void* display);
bool queryIdleMilliseconds(void* display, unsigned long& milliseconds);
} // namespace

// Starting from the present makes the idle time count from construction until the first input
// event arrives.
SystemIdleTime::SystemIdleTime(QObject* parent)
    : QObject(parent)
    , m_lastInput(bootTimeNanoseconds())
{
    // The native interface exists only under Qt's xcb platform. The display belongs to Qt and is
    // merely borrowed.
    if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (x11->display() && hasScreenSaverExtension(x11->display()))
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
    unsigned long milliseconds = 0;
    if (m_display && queryIdleMilliseconds(m_display, milliseconds))
        return static_cast<double>(milliseconds) / 1000.0;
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
        // An application-wide filter may see one input several times, on its way through several
        // objects; that only rewrites the time.
        m_lastInput = bootTimeNanoseconds();
        break;
    default:
        break;
    }
    // The base class returns false, so the event goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

std::int64_t SystemIdleTime::bootTimeNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Widened before multiplying, so that a 32-bit time_t cannot overflow: 5 s and 250 ns give
    // 5000000250.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace {

bool hasScreenSaverExtension(void* display)
{
    int eventBase = 0;
    int errorBase = 0;
    // The call demands both out-parameters, though only its result matters here.
    return XScreenSaverQueryExtension(static_cast<Display*>(display), &eventBase, &errorBase) != 0;
}

bool queryIdleMilliseconds(void* display, unsigned long& milliseconds)
{
    // Xlib allocates this structure, so it goes back through XFree, after the idle value has been
    // copied out.
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return false;
    Display* x11 = static_cast<Display*>(display);
    const bool ok = XScreenSaverQueryInfo(x11, DefaultRootWindow(x11), info) != 0;
    milliseconds = info->idle;
    XFree(info);
    return ok;
}

} // namespace
