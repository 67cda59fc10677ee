#include "platform/windowsystem/X11WindowSystem.h"

#include "platform/x11/X11Connection.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {

struct ReplyDeleter
{
    void operator()(void* pointer) const { std::free(pointer); }
};
template<typename T> using Reply = std::unique_ptr<T, ReplyDeleter>;

xcb_atom_t x11Atom(xcb_connection_t* connection, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of `property` on `window`; none when the window has gone or lacks it.
std::optional<std::vector<uint32_t>> x11Values(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                               xcb_atom_t type)
{
    // The error is taken here, so that a window gone meanwhile is no warning on Qt's side.
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), &error));
    std::free(error);
    if (!reply || reply->format != 32 || reply->type != type)
        return std::nullopt;
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// A text property of `window` in whichever encoding its type names; empty when the window has gone,
// lacks it, or uses an encoding not read here.
QString x11Text(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    xcb_generic_error_t* error = nullptr;
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), &error));
    std::free(error);
    if (!reply || reply->format != 8)
        return {};
    const char* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const QByteArrayView text(bytes, xcb_get_property_value_length(reply.get()));
    if (reply->type == x11Atom(connection, "UTF8_STRING"))
        return QString::fromUtf8(text);
    // Compound text without escape sequences is plain Latin-1 as well.
    if (reply->type == XCB_ATOM_STRING
        || (reply->type == x11Atom(connection, "COMPOUND_TEXT") && !text.contains('\x1b')))
        return QString::fromLatin1(text);
    return {};
}

// The window manager keeps the active window on the root and takes requests to change it.
bool keepsActiveWindow(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t activeAtom)
{
    const std::optional<std::vector<uint32_t>> supported
        = x11Values(connection, root, x11Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return supported && std::find(supported->begin(), supported->end(), activeAtom) != supported->end();
}

// Source 2, as a pager or task bar asks: window managers grant it without weighing user time.
void requestActivation(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t activeAtom, xcb_window_t window)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = activeAtom;
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

bool isOwnWindow(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom)
{
    for (QWindow* own : QGuiApplication::allWindows()) {
        if (own->handle() && own->winId() == window)
            return true;
    }
    const std::optional<std::vector<uint32_t>> pid = x11Values(connection, window, pidAtom, XCB_ATOM_CARDINAL);
    return pid && !pid->empty() && qint64(pid->front()) == QCoreApplication::applicationPid();
}

} // namespace

std::optional<ForeignWindow> X11WindowSystem::frontmostForeignWindow()
{
    xcb_connection_t* connection = X11Connection::application();
    if (!connection)
        return std::nullopt;
    const xcb_window_t root = X11Connection::root(connection);
    const xcb_atom_t activeAtom = x11Atom(connection, "_NET_ACTIVE_WINDOW");

    // Without a window manager that keeps it, a value left on the root would name a stale window.
    if (!keepsActiveWindow(connection, root, activeAtom))
        return std::nullopt;

    const std::optional<std::vector<uint32_t>> active = x11Values(connection, root, activeAtom, XCB_ATOM_WINDOW);
    if (!active || active->empty() || active->front() == XCB_WINDOW_NONE)
        return std::nullopt;
    const xcb_window_t window = active->front();
    if (isOwnWindow(connection, window, x11Atom(connection, "_NET_WM_PID")))
        return std::nullopt;
    return ForeignWindow { window };
}

void X11WindowSystem::activate(const ForeignWindow& window)
{
    xcb_connection_t* connection = X11Connection::application();
    if (!connection || window.id == 0)
        return;
    requestActivation(connection, X11Connection::root(connection), x11Atom(connection, "_NET_ACTIVE_WINDOW"),
                      xcb_window_t(window.id));
}

QString X11WindowSystem::title(const ForeignWindow& window)
{
    xcb_connection_t* connection = X11Connection::application();
    if (!connection || window.id == 0)
        return {};
    // The older name only for windows that set no UTF-8 one.
    const QString name = x11Text(connection, xcb_window_t(window.id), x11Atom(connection, "_NET_WM_NAME"));
    return name.isEmpty() ? x11Text(connection, xcb_window_t(window.id), XCB_ATOM_WM_NAME) : name;
}

bool X11WindowSystem::isApplicationActive()
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void X11WindowSystem::activateOwnWindow(QWindow& window)
{
    // Qt's request carries the time of the last input Qt saw, and a key taken by a global grab
    // never reaches Qt's own handling: a strict window manager would see a stale request.
    xcb_connection_t* connection = X11Connection::application();
    if (!connection)
        return;
    const xcb_window_t root = X11Connection::root(connection);
    const xcb_atom_t activeAtom = x11Atom(connection, "_NET_ACTIVE_WINDOW");
    // Without a window manager Qt gives the focus itself.
    if (keepsActiveWindow(connection, root, activeAtom))
        requestActivation(connection, root, activeAtom, xcb_window_t(window.winId()));
}

void X11WindowSystem::showOnAllWorkspaces(QWindow& window)
{
    xcb_connection_t* connection = X11Connection::application();
    if (!connection)
        return;
    // The window manager reads this when the window is mapped, and drops it when it is withdrawn.
    const uint32_t allDesktops = 0xffffffff;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                        x11Atom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(connection);
}

bool X11WindowSystem::isHiddenByWindowManager(QWindow& window)
{
    xcb_connection_t* connection = X11Connection::application();
    if (!connection || !window.handle())
        return false;
    const std::optional<std::vector<uint32_t>> states
        = x11Values(connection, xcb_window_t(window.winId()), x11Atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM);
    const xcb_atom_t hidden = x11Atom(connection, "_NET_WM_STATE_HIDDEN");
    return states && hidden != XCB_ATOM_NONE && std::find(states->begin(), states->end(), hidden) != states->end();
}
