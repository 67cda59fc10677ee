/*
 * Reaches the X server over the connection Qt already holds and picks the root window of the
 * screen the display string names.
 */
#include "platform/x11/X11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>

namespace X11Connection {

xcb_connection_t* application()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root(xcb_connection_t* connection)
{
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // The host string is allocated by xcb and is ours to free.
    if (xcb_parse_display(nullptr, &host, &display, &screen))
        std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A display of ":0.1" steps once, to the second root; a number past the last screen falls back
    // to the first.
    for (int i = 0; it.rem > 0 && i < screen; ++i)
        xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

} // namespace X11Connection
