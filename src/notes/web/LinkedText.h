// Which stretches of a text show as links, and the distinct web addresses of
// a text. Web addresses come from LinkFinder; mail addresses ("name@host.tld",
// with or without "mailto:") are linked as mailto addresses. Pure; any thread.
#pragma once

#include "notes/LinkFinder.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace kestrin::LinkedText {

// One linked stretch of a text, in UTF-16 units.
struct Span {
    LinkFinder::Range range;
    QUrl url;
    bool operator==(const Span&) const = default;
};

// The mail addresses of `text` as mailto links, in order.
QList<Span> mailAddresses(const QString& text);

// The linked runs of `text` after linking its addresses over the links it
// already carries (`existing`, for example links to notes): web addresses
// first, then mail addresses; an address whose whole range one link already
// covers is left alone, any other overwrites what it covers. Adjacent units
// with the same address form one run. Runs are in text order.
QList<Span> spans(const QString& text, const QList<Span>& existing = {});

// The first form of each distinct web address of `text` in order of first
// appearance (compared lower-cased without "/" at either end), at most
// `limit`; the first address is taken before the count is compared.
QList<QUrl> uniqueLinkURLs(const QString& text, int limit);

} // namespace kestrin::LinkedText
