// The program's HTTP client: one QNetworkAccessManager per thread, created on
// first use and kept for the life of the thread, in the role of the platform's
// shared URL session. Requests made through it resume on that thread's event
// loop, so the calling thread must run one (the main thread, or a QThread).
#pragma once

class QNetworkAccessManager;

namespace kestrin::Network {

QNetworkAccessManager& shared();

} // namespace kestrin::Network
