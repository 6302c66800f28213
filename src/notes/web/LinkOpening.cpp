// The click policy for links.
#include "notes/web/LinkOpening.h"

namespace kestrin::LinkOpening {

// Sorts addresses by scheme, and one whose scheme is not listed falls through to the refusal.
bool mayOpen(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // A mailto address keeps its recipient in the path, not the host.
    if (scheme == QLatin1String("mailto"))
        return !url.path().trimmed().isEmpty();
    return false;
}

} // namespace kestrin::LinkOpening
