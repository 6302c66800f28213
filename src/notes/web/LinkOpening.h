// Which addresses a click may hand to the desktop to open. Links come from
// note text, answers and web pages the user never checked; only web pages and
// mail addresses leave the application, never files, custom schemes or
// programs the desktop would start for other schemes.
#pragma once

#include <QUrl>

namespace kestrin::LinkOpening {

// True for http and https addresses with a host, and for mailto addresses
// with a recipient. Everything else (file, javascript, data, custom schemes,
// relative or malformed addresses) is refused.
bool mayOpen(const QUrl& url);

} // namespace kestrin::LinkOpening
