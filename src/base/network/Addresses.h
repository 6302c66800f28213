// Which network addresses the program may connect to when it reads the web on
// the user's behalf, and the name lookup that finds them. Reading a page the
// user merely linked must never reach this machine, the local network or a
// provider's internal ranges, whichever form the address is written in.
#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <chrono>

namespace kestrin::Network {

// True for a globally routable unicast address. False for unspecified,
// loopback, private (10/8, 172.16/12, 192.168/16), shared/CGNAT (100.64/10),
// link-local, unique-local and site-local IPv6, multicast, broadcast,
// documentation and benchmarking ranges, reserved blocks, and for IPv6 forms
// that carry such an IPv4 address (mapped, compatible, NAT64, 6to4).
bool isPublic(const QHostAddress& address);

// The addresses `host` resolves to through the system resolver (hosts file
// and DNS); empty when the lookup fails or takes longer than `limit`. A host
// written as an address literal is returned as it is, without a lookup.
QCoro::Task<QList<QHostAddress>> lookUp(QString host, std::chrono::milliseconds limit);

} // namespace kestrin::Network

// Each name the program asks the system resolver for, as a debug message
// ("kestrin.network.lookup"): what a run that must stay on this machine is
// checked by.
Q_DECLARE_LOGGING_CATEGORY(lcNameLookup)
