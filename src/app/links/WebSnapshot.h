// Pictures of web pages, rendered by an off-screen web view (Qt WebEngine):
// a private, non-persistent profile (no cookies, cache or storage kept), a
// 1280 × 800 page in a window no screen shows, 12 seconds to load and 0.9 more
// to settle. Every request the page makes, its own and each subresource's, at
// every redirect, passes the address policy first (RequestGuard): nothing on
// this machine, the local network, link-local or cloud metadata addresses.
// The engine reaches the network only through a local checking proxy
// (CheckingProxy) that looks each name up once and connects to the address it
// checked, so a name cannot answer the check and the connection differently.
//
// The web view is a module of its own (platform/webview), loaded with the
// first snapshot: a launch that takes none never loads Qt WebEngine.
//
// Chromium's sandbox cannot run as root: only then does prepareProcess switch
// it off (QTWEBENGINE_DISABLE_SANDBOX=1), and only for this process. Where the
// web view cannot start, there is simply no snapshot.
#pragma once

#include "notes/web/CheckedFetch.h"

#include <QImage>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace kestrin::WebSnapshot {

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 800;
inline constexpr int kLoadLimitMs = 12000;
inline constexpr int kSettleMs = 900;

// Before the application object is made: what the web view needs of the
// process (shared graphics contexts, the checking proxy's socket; the sandbox
// off when running as root).
void prepareProcess();
// Whether a web view can be made in this process.
bool available();
// The port of the checking proxy the web view goes out through; 0 when the
// process has none. For tests and diagnostics.
quint16 proxyPort();

// A picture of the page at `url`, or a null image. Main thread.
QCoro::Task<QImage> take(QUrl url);
// The same within `reach` (tests bring their loopback page server in); in
// both, narrowed to this machine when LinkReach::loopbackOnly().
QCoro::Task<QImage> take(QUrl url, CheckedFetch::Reach reach);

} // namespace kestrin::WebSnapshot
