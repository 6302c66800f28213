// A raw client of the checking proxy, for its tests: bytes sent as a careless
// or hostile client would (a head cut short, too large, never ended), while
// the test's own thread serves the proxy.
#pragma once

#include <QtGlobal>

#include <string>

namespace kestrin::test {

// What the client does once it has sent its bytes.
enum class Then {
    waits,        // reads until the proxy closes
    stopsSending, // closes its sending side, then reads until the proxy closes
    goes,         // closes the connection at once
};

// Sends `bytes` to the proxy on 127.0.0.1:`port` from another thread, then
// `then`; answers all the proxy sent until it closed (nothing when the
// client went first). This thread's event loop serves the proxy meanwhile;
// a proxy that never closes leaves `closed` false after `limitMs`.
std::string askProxy(quint16 port, const std::string& bytes, Then then, bool* closed, int limitMs = 20000);

} // namespace kestrin::test
