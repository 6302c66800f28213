// The desktop's opener.
#include "app/links/UrlOpener.h"

#include "base/Shared.h"

#include <QDesktopServices>

namespace kestrin {

// True means only that the request was handed to the desktop; the program it starts may still fail
// afterwards.
bool UrlOpener::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

UrlOpener& UrlOpener::shared()
{
    return sharedInstance<UrlOpener>([] { return new UrlOpener(); });
}

void UrlOpener::setShared(UrlOpener* opener) { installShared(opener); }

} // namespace kestrin
