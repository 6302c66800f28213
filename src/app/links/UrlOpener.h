// Hands an address to the desktop, which opens it in the user's browser or
// mail program. Shared, so tests can see what would have been opened. Callers
// go through Links::open, which applies the click policy first.
#pragma once

#include <QUrl>

namespace kestrin {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool open(const QUrl& url);

    static UrlOpener& shared();
    static void setShared(UrlOpener* opener);
};

} // namespace kestrin
