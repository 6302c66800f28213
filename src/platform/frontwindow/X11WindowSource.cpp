// Reading windows and their pictures from the X server.
#include "platform/frontwindow/X11WindowSource.h"

#include "capture/ImageScale.h"
#include "platform/imaging/QtImageCodec.h"

#include <QCoreApplication>
#include <QImage>
#include <QList>

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace kestrin {

// Answers which program is in front and what its window looks like by asking the X server.
// frontApp() tries the active window and falls back to the stacking order; snapshotWindow() walks
// that same order for one process id. Both hold lock_, get the shared Connection through
// connected(), and judge windows by the facts that describe() gathers. Replies are owned by the
// caller here, so each is released with free() or its matching wipe call. pageAddress() stands
// apart, with its own lock, so a slow search in a browser does not hold up the reading of windows.
struct X11WindowSource::Connection {
    xcb_ewmh_connection_t ewmh{};
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;

    // A null c means that there is nothing to undo; connected() sets it so after a failed start.
    ~Connection()
    {
        if (c) {
            xcb_ewmh_connection_wipe(&ewmh);
            xcb_disconnect(c);
        }
    }
};

namespace {

// The facts about one window at the moment describe() ran. The defaults stand where a request
// fails: without attributes a window is not viewable, while without a type it still passes as
// ordinary.
struct Window {
    xcb_window_t id = 0;
    // Unset when the window names no process. Such a window is passed over both as front window
    // and for snapshots.
    std::optional<qint64> pid;
    int width = 0;
    int height = 0;
    bool viewable = false;
    bool ordinary = true; // a normal application window (not a dock, desktop, menu...)
    bool hidden = false;
};

std::optional<qint64> windowPid(xcb_ewmh_connection_t& ewmh, xcb_window_t w)
{
    uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(&ewmh, xcb_ewmh_get_wm_pid(&ewmh, w), &pid, nullptr) && pid != 0)
        return qint64(pid);
    return std::nullopt;
}

// Each request waits for its reply, so this costs five round trips. A window that vanished since
// it was listed gives no replies and ends up without a pid, which rules it out later.
Window describe(xcb_ewmh_connection_t& ewmh, xcb_window_t id)
{
    xcb_connection_t* c = ewmh.connection;
    Window w;
    w.id = id;
    w.pid = windowPid(ewmh, id);
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr)) {
        w.width = g->width;
        w.height = g->height;
        std::free(g);
    }
    if (xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr)) {
        w.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
    }
    xcb_ewmh_get_atoms_reply_t types;
    // A window that lists DOCK and then NORMAL is not ordinary, since just the first entry is
    // looked at. The reply is filled in on success alone, so the wipe belongs inside this branch.
    if (xcb_ewmh_get_wm_window_type_reply(&ewmh, xcb_ewmh_get_wm_window_type(&ewmh, id), &types, nullptr)) {
        // The first listed type is the one the window prefers.
        if (types.atoms_len > 0)
            w.ordinary =
                types.atoms[0] == ewmh._NET_WM_WINDOW_TYPE_NORMAL || types.atoms[0] == ewmh._NET_WM_WINDOW_TYPE_DIALOG;
        xcb_ewmh_get_atoms_reply_wipe(&types);
    }
    xcb_ewmh_get_atoms_reply_t states;
    if (xcb_ewmh_get_wm_state_reply(&ewmh, xcb_ewmh_get_wm_state(&ewmh, id), &states, nullptr)) {
        // The hidden state can stand anywhere in the list. It is needed beside viewable because a
        // window manager may keep minimized windows mapped.
        for (uint32_t i = 0; i < states.atoms_len; ++i)
            if (states.atoms[i] == ewmh._NET_WM_STATE_HIDDEN)
                w.hidden = true;
        xcb_ewmh_get_atoms_reply_wipe(&states);
    }
    return w;
}

// WM_CLASS holds the instance and the class name, each ending in NUL.
QString wmClass(xcb_connection_t* c, xcb_window_t w)
{
    QString out;
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (!r)
        return out;
    // QByteArray copies the bytes, so the reply can be freed right away.
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    // "Navigator\0firefox\0" splits into "Navigator", "firefox" and an empty part, and the class
    // "firefox" is taken. Without a class the instance name has to do.
    const QList<QByteArray> parts = bytes.split('\0');
    if (parts.size() >= 2 && !parts[1].isEmpty())
        out = QString::fromLocal8Bit(parts[1]);
    else if (!parts.isEmpty())
        out = QString::fromLocal8Bit(parts[0]);
    return out;
}

// The UTF-8 title is preferred, with the older WM_NAME as the fallback. An empty title comes back
// as an empty string; nullopt means that neither property could be read.
std::optional<QString> windowTitle(xcb_ewmh_connection_t& ewmh, xcb_window_t w)
{
    xcb_ewmh_get_utf8_strings_reply_t name;
    if (xcb_ewmh_get_wm_name_reply(&ewmh, xcb_ewmh_get_wm_name(&ewmh, w), &name, nullptr)) {
        QString title = QString::fromUtf8(name.strings, int(name.strings_len));
        xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        return title;
    }
    xcb_connection_t* c = ewmh.connection;
    // The length is counted in 4-byte units, so at most 4096 bytes of the title are read.
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024), nullptr);
    if (!r)
        return std::nullopt;
    std::optional<QString> title;
    // Type NONE is the server's way of saying that the property does not exist.
    if (r->type != XCB_NONE)
        title = QString::fromLocal8Bit(static_cast<const char*>(xcb_get_property_value(r)),
                                       xcb_get_property_value_length(r));
    std::free(r);
    return title;
}

// Windows from top to bottom.
QList<xcb_window_t> stackingTopDown(xcb_ewmh_connection_t& ewmh)
{
    QList<xcb_window_t> out;
    xcb_ewmh_get_windows_reply_t list;
    if (xcb_ewmh_get_client_list_stacking_reply(&ewmh, xcb_ewmh_get_client_list_stacking(&ewmh, 0), &list, nullptr)) {
        // The property lists windows from the bottom up. For three windows this reads indexes 2,
        // 1, 0; counting i down to 1 keeps the unsigned index from wrapping below zero.
        for (uint32_t i = list.windows_len; i > 0; --i)
            out.append(list.windows[i - 1]);
        xcb_ewmh_get_windows_reply_wipe(&list);
    }
    return out;
}

// The test for windows found through the stacking order. The pid is checked first because the next
// term dereferences it.
bool counts(const Window& w, qint64 ownPid)
{
    return w.pid && *w.pid != ownPid && w.viewable && w.ordinary && !w.hidden
           && ImageScale::snapshotWorthy(QSizeF(w.width, w.height));
}

} // namespace

X11WindowSource::X11WindowSource(QByteArray display, qint64 ownPid)
    : display_(std::move(display)), ownPid_(ownPid ? ownPid : QCoreApplication::applicationPid())
{
}

X11WindowSource::~X11WindowSource() = default;

bool X11WindowSource::isBrowser(const QString& wmClass)
{
    // Entries must be lower case, since the name is lowered before an exact comparison: "Firefox"
    // matches, "firefox-beta" does not.
    static const QStringList browsers = {QStringLiteral("firefox"),        QStringLiteral("firefox-esr"),
                                         QStringLiteral("navigator"),      QStringLiteral("chromium"),
                                         QStringLiteral("google-chrome"),  QStringLiteral("brave-browser"),
                                         QStringLiteral("microsoft-edge"), QStringLiteral("vivaldi-stable"),
                                         QStringLiteral("epiphany"),       QStringLiteral("org.gnome.epiphany"),
                                         QStringLiteral("librewolf"),      QStringLiteral("falkon"),
                                         QStringLiteral("konqueror"),      QStringLiteral("opera"),
                                         QStringLiteral("midori")};
    return browsers.contains(wmClass.toLower());
}

bool X11WindowSource::connected()
{
    if (x_)
        return true;
    // Built aside and moved into x_ only once everything has worked, so a failed attempt leaves x_
    // empty and the next call tries again.
    auto x = std::make_unique<Connection>();
    int screen = 0;
    x->c = xcb_connect(display_.isEmpty() ? nullptr : display_.constData(), &screen);
    // xcb_connect() returns an object even on failure, and that object still has to be released.
    // Clearing c then keeps the destructor from disconnecting a second time.
    if (xcb_connection_has_error(x->c)) {
        xcb_disconnect(x->c);
        x->c = nullptr;
        return false;
    }
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(x->c, &x->ewmh);
    // This call also frees the cookies, whether or not it succeeds.
    if (!xcb_ewmh_init_atoms_replies(&x->ewmh, cookies, nullptr)) {
        xcb_disconnect(x->c);
        x->c = nullptr;
        return false;
    }
    x->root = x->ewmh.screens[screen]->root;
    x_ = std::move(x);
    return true;
}

std::optional<FrontApp> X11WindowSource::frontApp()
{
    QMutexLocker locked(&lock_);
    if (!connected())
        return std::nullopt;
    xcb_ewmh_connection_t& ewmh = x_->ewmh;
    // Needs a window whose pid is set; both callers check that first.
    auto appOf = [&](const Window& w) {
        FrontApp app;
        app.pid = *w.pid;
        const QString cls = wmClass(ewmh.connection, w.id);
        if (!cls.isEmpty())
            app.name = cls;
        app.windowTitle = windowTitle(ewmh, w.id);
        app.browser = isBrowser(cls);
        return app;
    };

    xcb_window_t active = 0;
    if (xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, 0), &active, nullptr)
        && active != 0) {
        const Window w = describe(ewmh, active);
        // Looser than counts(): the active window needs no minimum size and no visibility check.
        // If it belongs to this program, the search goes on to the topmost window of another one.
        if (w.pid && *w.pid != ownPid_ && w.ordinary)
            return appOf(w);
    }
    for (const xcb_window_t id : stackingTopDown(ewmh)) {
        const Window w = describe(ewmh, id);
        if (counts(w, ownPid_))
            return appOf(w);
    }
    return std::nullopt;
}

std::optional<CapturedImage> X11WindowSource::snapshotWindow(qint64 pid)
{
    QMutexLocker locked(&lock_);
    if (!connected())
        return std::nullopt;
    xcb_ewmh_connection_t& ewmh = x_->ewmh;
    xcb_connection_t* c = ewmh.connection;
    for (const xcb_window_t id : stackingTopDown(ewmh)) {
        const Window w = describe(ewmh, id);
        // The server gives an image only for a viewable window, so the others are skipped before
        // asking.
        if (!w.pid || *w.pid != pid || !w.viewable || !w.ordinary || w.hidden)
            continue;
        // An X11 window's size is already in pixels: no point scale to apply.
        const std::optional<QSize> size = ImageScale::pixelSnapshotSize(QSize(w.width, w.height));
        // A window of unsuitable size does not end the search, as the process may have another one
        // further down. A failed image read below does end it.
        if (!size)
            continue;
        // Width and height came from 16-bit geometry fields, so the casts lose nothing. The mask
        // ~0u asks for all planes.
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0, 0, quint16(w.width), quint16(w.height), ~0u),
            nullptr);
        if (!r)
            return std::nullopt;
        const int bytes = xcb_get_image_data_length(r);
        std::optional<CapturedImage> out;
        // 24- and 32-bit visuals are stored four bytes a pixel, blue first.
        if ((r->depth == 24 || r->depth == 32) && bytes >= w.width * w.height * 4) {
            // The image uses the reply's memory without copying it, so the conversion comes before
            // free(). For 800 by 600 the check above wants 1,920,000 bytes, and the line length is
            // 1,920,000 / 600 = 3200.
            const QImage raw(xcb_get_image_data(r), w.width, w.height, bytes / w.height, QImage::Format_RGB32);
            out = QtImageCodec::captured(
                *size == raw.size() ? raw : raw.scaled(*size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        std::free(r);
        return out;
    }
    return std::nullopt;
}

PageAddress X11WindowSource::pageAddress(const FrontApp& app)
{
    QMutexLocker locked(&addressLock_);
    if (!addresses_)
        addresses_ = std::make_unique<AtspiPageAddress>();
    return addresses_->find(app.pid);
}

} // namespace kestrin
