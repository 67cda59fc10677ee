#pragma once

#include <xcb/xcb.h>

// The X server as the application's own Qt connection reaches it, so that what our layers send is
// ordered with what Qt sends.
namespace X11Connection {

// Null when the application does not run on X11.
xcb_connection_t* application();
// The root window of the screen the application's display names.
xcb_window_t root(xcb_connection_t* connection);

} // namespace X11Connection
