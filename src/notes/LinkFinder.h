// Finds the web links in plain text: full http(s) addresses and bare domains
// with a known top-level domain ("example.com", "www.example.org/path"). The
// single source of links for conversion to HTML, link lists and link previews.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

namespace kestrin::text {
class Regex;
}

namespace kestrin::LinkFinder {

// A stretch of the searched text in UTF-16 code units.
struct Range {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool operator==(const Range&) const = default;
};

// One link found in a text.
struct Match {
    Range range;   // where `shown` stands in the searched text
    QString shown; // the link as written, trailing punctuation trimmed
    QUrl url;      // absolute address with a host

    QString absoluteString() const;
};

// The text form of a found address everywhere it is written out (href
// attributes, the index's link cache): absolute, percent-encoded where a URL
// needs it.
QString absoluteString(const QUrl& url);

// The link pattern (ICU, case-insensitive), compiled once and shared.
const text::Regex& linkPattern();

// Top-level domains a bare domain must end in to count as a link.
const QSet<QString>& knownTLDs();

// False when `text` can hold no link: it has no "://" and no "." before a
// letter. A scan, so callers can skip the pattern for most lines of a note.
bool mayHoldLink(QStringView text);
// The same of text in UTF-8 (well formed or not): what it decodes to holds
// a link only where this is true.
bool mayHoldLink(QByteArrayView utf8);

// Every link of `text` in order of appearance; never fails.
QList<Match> find(const QString& text);

// The distinct web links of `text` in order of appearance, at most `limit`.
// Links that differ only in letter case or in leading/trailing slashes of
// their absolute form are one link; the form seen first is kept.
QList<QUrl> distinctURLs(const QString& text, int limit);

} // namespace kestrin::LinkFinder
