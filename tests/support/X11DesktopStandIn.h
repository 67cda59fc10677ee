#pragma once

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

// On a bare X display, the parts that a window manager and another application play for the
// active window: windows of another program, the root's _NET_SUPPORTED and _NET_ACTIVE_WINDOW, and
// the activation requests sent to the root, which it grants as a window manager would (focus, and
// the root property) while `pump()` runs. It takes no redirection, so windows map as usual.
class X11DesktopStandIn
{
public:
    struct Request
    {
        xcb_window_t window;
        uint32_t source;
    };

    X11DesktopStandIn()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Requests come with either mask: EWMH names substructure, Qt sends with structure.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_supported = atom("_NET_SUPPORTED");
        m_active = atom("_NET_ACTIVE_WINDOW");
        m_pid = atom("_NET_WM_PID");
        sync();
    }
    ~X11DesktopStandIn()
    {
        if (!xcb_connection_has_error(m_connection)) {
            xcb_delete_property(m_connection, m_root, m_supported);
            xcb_delete_property(m_connection, m_root, m_active);
            sync();
        }
        xcb_disconnect(m_connection);
    }
    X11DesktopStandIn(const X11DesktopStandIn&) = delete;
    X11DesktopStandIn& operator=(const X11DesktopStandIn&) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    // A window of another program, mapped, with that program's process id when given.
    xcb_window_t createWindow(std::optional<uint32_t> pid)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid)
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_pid, XCB_ATOM_CARDINAL, 32, 1, &*pid);
        xcb_map_window(m_connection, window);
        sync();
        return window;
    }

    // As a window manager announces that it keeps the active window on the root.
    void announceActiveWindow()
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_supported, XCB_ATOM_ATOM, 32, 1, &m_active);
        sync();
    }
    void setActiveWindow(xcb_window_t window)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_active, XCB_ATOM_WINDOW, 32, 1, &window);
        sync();
    }
    std::optional<uint32_t> activeWindow() { return cardinal(m_root, m_active, XCB_ATOM_WINDOW); }
    // As a window manager records a window's state ("_NET_WM_STATE_HIDDEN", ...).
    void setWindowStates(xcb_window_t window, const std::vector<const char*>& states)
    {
        std::vector<xcb_atom_t> atoms;
        for (const char* state : states)
            atoms.push_back(atom(state));
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            uint32_t(atoms.size()), atoms.data());
        sync();
    }
    // As a program names its window: `property` of type `type` ("UTF8_STRING", "STRING"), 8-bit.
    void setText(xcb_window_t window, const char* property, const char* type, const std::string& bytes)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 8,
                            uint32_t(bytes.size()), bytes.data());
        sync();
    }
    std::optional<uint32_t> cardinal(xcb_window_t window, const char* name)
    {
        return cardinal(window, atom(name), XCB_ATOM_CARDINAL);
    }

    // Handles what has arrived: each activation request is recorded and granted.
    void pump()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == m_active && message->format == 32) {
                    requests.push_back({ message->window, message->data.data32[0] });
                    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, message->window, XCB_CURRENT_TIME);
                    setActiveWindow(message->window);
                }
            }
            std::free(event);
        }
    }

    std::vector<Request> requests;

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }
    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 1), nullptr);
        std::optional<uint32_t> result;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
            result = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return result;
    }
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_supported = 0;
    xcb_atom_t m_active = 0;
    xcb_atom_t m_pid = 0;
};
