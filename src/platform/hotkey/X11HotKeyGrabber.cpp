// The X11 key grab behind the global capture shortcut.
#include "platform/hotkey/X11HotKeyGrabber.h"

#include <QSocketNotifier>

#include <cstdlib>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace kestrin {

namespace {

// Holds one key combination on the X11 root window and turns its presses into calls of the
// listener. connect() opens the connection on first need and looks up the key's code and NumLock's
// modifier bit; listen() and take() both go through it, so either may come first. take() grabs the
// key once per modifier set, release() undoes the same sets, and readEvents() runs when the
// connection's socket has data. Nothing reaches the listener until both the grab and the listening
// are in place.
constexpr quint16 kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

X11HotKeyGrabber::X11HotKeyGrabber(QByteArray display) : display_(std::move(display)) {}

// The notifier watches the connection's descriptor, so it goes before the disconnect closes that.
// The X server drops a client's grabs when its connection ends, which is why release() is not
// needed here.
X11HotKeyGrabber::~X11HotKeyGrabber()
{
    notifier_.reset();
    if (connection_)
        xcb_disconnect(connection_);
}

bool X11HotKeyGrabber::connect()
{
    if (connection_)
        return true;
    xcb_connection_t* c = xcb_connect(display_.isEmpty() ? nullptr : display_.constData(), nullptr);
    // xcb_connect() returns an object even on failure, and that object still has to be
    // disconnected to be freed. connection_ stays null, so the next call tries again.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    connection_ = c;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    // A keysym can sit on several keycodes; the first is used. With none, keycode_ stays 0 and
    // take() refuses.
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_n)) {
        keycode_ = codes[0];
        std::free(codes);
    }
    // NumLock sits on whichever modifier the keyboard map puts it.
    xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols, XK_Num_Lock);
    xcb_key_symbols_free(symbols);
    if (numLock) {
        xcb_get_modifier_mapping_reply_t* map = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
        if (map) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
            const int perModifier = map->keycodes_per_modifier;
            // The map is eight rows of perModifier keycodes, one row per modifier bit. NumLock
            // found in row 4 gives 1 << 4 = 0x10, which is Mod2. Unused slots hold 0 and must not
            // count as a match.
            for (int mod = 0; mod < 8 && !numLockMask_; ++mod)
                for (int k = 0; k < perModifier; ++k)
                    for (xcb_keycode_t* n = numLock; *n != XCB_NO_SYMBOL; ++n)
                        if (codes[mod * perModifier + k] == *n && *n != 0)
                            numLockMask_ = quint16(1u << mod);
            std::free(map);
        }
        std::free(numLock);
    }
    return true;
}

QList<quint16> X11HotKeyGrabber::modifierSets() const
{
    // X compares a grab's modifiers exactly, so each lock state needs its own grab. With NumLock
    // on 0x10 the sets are 0x4C, 0x4E, 0x5C and 0x5E; with no NumLock key just the first two
    // remain.
    QList<quint16> sets = {kModifiers, quint16(kModifiers | XCB_MOD_MASK_LOCK)};
    if (numLockMask_)
        sets << quint16(kModifiers | numLockMask_) << quint16(kModifiers | numLockMask_ | XCB_MOD_MASK_LOCK);
    return sets;
}

void X11HotKeyGrabber::listen(std::function<void()> pressed)
{
    pressed_ = std::move(pressed);
    if (!connect())
        return;
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
}

void X11HotKeyGrabber::stopListening()
{
    notifier_.reset();
    pressed_ = nullptr;
}

HotKeyGrabber::Result X11HotKeyGrabber::take()
{
    if (!connect())
        return {-1, QStringLiteral("no X11 display to register it with")};
    if (keycode_ == 0)
        return {-1, QStringLiteral("the keyboard has no N key")};
    QList<quint16> taken;
    int failure = 0;
    for (const quint16 mods : modifierSets()) {
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(connection_, 1, root_, mods, keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The check waits for the server's answer, so a refusal is known before the next set is
        // tried.
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            failure = error->error_code;
            std::free(error);
            break;
        }
        taken << mods;
    }
    if (failure) {
        // All or nothing: a half-held shortcut would work only with some locks.
        for (const quint16 mods : taken)
            xcb_ungrab_key(connection_, keycode_, root_, mods);
        xcb_flush(connection_);
        return {failure, {}};
    }
    grabbed_ = true;
    return {0, {}};
}

void X11HotKeyGrabber::release()
{
    if (!grabbed_ || !connection_)
        return;
    for (const quint16 mods : modifierSets())
        xcb_ungrab_key(connection_, keycode_, root_, mods);
    xcb_flush(connection_);
    grabbed_ = false;
}

void X11HotKeyGrabber::readEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks events made by another client's SendEvent; it is masked off to leave
        // the plain event type.
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            // Only the three wanted modifiers are compared, so lock bits do not matter: 0x5C &
            // 0x4C is still 0x4C.
            if (key->detail == keycode_ && (key->state & kModifiers) == kModifiers && pressed_)
                pressed_();
        }
        std::free(event);
    }
}

QString X11HotKeyGrabber::place() const { return QStringLiteral("taken from the X11 display while Kestrin runs"); }

} // namespace kestrin
