#include "platform/X11Windows.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QtGui/qguiapplication_platform.h>

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcX11, "tarnwick.x11")

namespace {

// The tray questions go over Qt's own connection: a round trip on the UI thread, as Qt does itself.
// The window work opens a short connection of its own, since it waits for an event (a timestamp)
// that Qt's reader would otherwise take.
class OwnConnection {
public:
    OwnConnection()
        : connection(xcb_connect(nullptr, &screenNumber))
    {
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            connection = nullptr;
        }
    }
    ~OwnConnection()
    {
        if (connection)
            xcb_disconnect(connection);
    }
    OwnConnection(const OwnConnection &) = delete;
    OwnConnection &operator=(const OwnConnection &) = delete;

    xcb_screen_t *screen() const;

    int screenNumber = 0;
    xcb_connection_t *connection = nullptr;
};

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_screen_t *screenOf(xcb_connection_t *connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == number)
            return it.data;
    }
    return nullptr;
}

xcb_connection_t *qtConnection()
{
    if (!X11Windows::isX11())
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The screen the application's display names (":0.1" is screen 1), as Xlib's DefaultScreen.
int defaultScreenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.lastIndexOf('.');
    return dot > colon && colon >= 0 ? display.mid(dot + 1).toInt() : 0;
}

xcb_screen_t *OwnConnection::screen() const
{
    return connection ? screenOf(connection, screenNumber) : nullptr;
}

// Reads a list of 32-bit values (windows, cardinals) of a window's property; at most limit.
QList<uint32_t> cardinals(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t limit = 4096)
{
    QList<uint32_t> values;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, limit), nullptr),
        &std::free);
    // A property of another format or type (anyone may set it) is taken as absent.
    if (!reply || reply->format != 32 || reply->type != type)
        return values;
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < count; ++i)
        values.append(data[i]);
    return values;
}

// The server's time now, which stands for the player's request that just came through the menu:
// a property change on a window of our own comes back with the server's timestamp.
xcb_timestamp_t serverTime(xcb_connection_t *connection, xcb_screen_t *screen)
{
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    // Bounded: a server that does not answer leaves the timestamp unknown (0), which EWMH allows.
    pollfd descriptor { xcb_get_file_descriptor(connection), POLLIN, 0 };
    for (int waited = 0; waited < 20 && time == XCB_CURRENT_TIME; ++waited) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
            std::free(event);
        }
        if (time == XCB_CURRENT_TIME && (xcb_connection_has_error(connection) || poll(&descriptor, 1, 50) < 0))
            break;
    }
    xcb_destroy_window(connection, window);
    return time;
}

} // namespace

bool X11Windows::isX11()
{
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

bool X11Windows::systemTrayPresent()
{
    xcb_connection_t *connection = qtConnection();
    if (!connection)
        return false;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(defaultScreenNumber());
    const xcb_atom_t selection = atom(connection, name.constData());
    if (selection == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

QList<uint32_t> X11Windows::windowsOfProcesses(const QSet<qint64> &pids)
{
    QList<uint32_t> found;
    if (pids.isEmpty() || !isX11())
        return found;
    const OwnConnection c;
    xcb_screen_t *screen = c.screen();
    if (!screen)
        return found;
    const xcb_atom_t pidAtom = atom(c.connection, "_NET_WM_PID");
    QList<uint32_t> clients
        = cardinals(c.connection, screen->root, atom(c.connection, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    // The stacking list runs bottom to top; the window nearest the top is the one the player saw last.
    std::reverse(clients.begin(), clients.end());
    if (clients.isEmpty())
        clients = cardinals(c.connection, screen->root, atom(c.connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    for (const uint32_t window : std::as_const(clients)) {
        const QList<uint32_t> pid = cardinals(c.connection, window, pidAtom, XCB_ATOM_CARDINAL, 1);
        if (!pid.isEmpty() && pids.contains(qint64(pid.first())))
            found.append(window);
    }
    return found;
}

bool X11Windows::activateWindow(uint32_t window)
{
    if (!isX11() || window == XCB_WINDOW_NONE)
        return false;
    const OwnConnection c;
    xcb_screen_t *screen = c.screen();
    if (!screen)
        return false;
    const xcb_atom_t active = atom(c.connection, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE)
        return false;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = active;
    // Source 2: a tray menu acts here as the player's taskbar does, on a request the player just
    // made, which window managers that prevent focus stealing still honour.
    message.data.data32[0] = 2;
    message.data.data32[1] = serverTime(c.connection, screen);
    message.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(c.connection, 0, screen->root,
        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char *>(&message));
    xcb_flush(c.connection);
    // A round trip, so the request has reached the server before the connection closes.
    Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(c.connection, xcb_get_input_focus(c.connection), nullptr), &std::free);
    qCInfo(lcX11) << "asked the window manager to activate window" << Qt::hex << window;
    return true;
}

uint32_t X11Windows::activeWindow()
{
    if (!isX11())
        return 0;
    const OwnConnection c;
    xcb_screen_t *screen = c.screen();
    if (!screen)
        return 0;
    const QList<uint32_t> active
        = cardinals(c.connection, screen->root, atom(c.connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
    return active.isEmpty() ? 0 : active.first();
}
