// A private X server for one test: Xvfb on a free display number, stopped when
// the object goes. Skips nothing: a test that needs it fails without Xvfb.
// The display is handed out only once the server takes connections and its
// keyboard map is loaded: under a loaded parallel run the map can come later
// than the display number, and a key grab made before it finds no N key.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <cstdlib>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace kestrin::test {

class XvfbDisplay {
public:
    XvfbDisplay()
    {
        server_.setProgram(QStringLiteral("Xvfb"));
        // -displayfd: the server picks a free number and writes it to us.
        // -noreset: by default the server starts over (and loads its keyboard
        // map again) whenever its last client leaves, so a test connecting
        // just after another client left could meet a server in the middle of
        // it: refused connections, or a keyboard map without the N key yet.
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                              QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        server_.start();
        if (!server_.waitForStarted(30000))
            return;
        QByteArray out;
        while (!out.contains('\n') && server_.waitForReadyRead(30000))
            out += server_.readAllStandardOutput();
        const QByteArray number = out.trimmed();
        if (!number.isEmpty() && keyboardReady(":" + number))
            name_ = ":" + number;
    }
    ~XvfbDisplay()
    {
        server_.terminate();
        if (!server_.waitForFinished(30000))
            server_.kill();
        server_.waitForFinished(5000);
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N"; empty when the server did not start or never got its keyboard map.
    QByteArray name() const { return name_; }

private:
    // Waits until a client connects and the keyboard map has the N key.
    static bool keyboardReady(const QByteArray& display)
    {
        const QDeadlineTimer deadline(30000);
        while (true) {
            xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
            bool ready = false;
            if (!xcb_connection_has_error(c)) {
                xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
                if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_n)) {
                    ready = codes[0] != XCB_NO_SYMBOL;
                    std::free(codes);
                }
                xcb_key_symbols_free(symbols);
            }
            xcb_disconnect(c);
            if (ready)
                return true;
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
    }

    QProcess server_;
    QByteArray name_;
};

} // namespace kestrin::test
