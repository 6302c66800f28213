// The cache of linked pages, kept in the index's links table: what each link
// of a note said when it was read (or that reading it failed), and the short
// summaries of them the index searches. Beside the index class rather than in
// it: the indexer reads a note's link text from it, the web's reader fills it.
//
// Calls take the index's connection like NotesDB's own: hold `db.lock` around
// every call but linkText, which takes it itself. Reads never throw (a failed
// read is an empty result); saving swallows its failures.
#pragma once

#include "notes/index/Page.h"

#include <QSet>
#include <QString>

#include <optional>

namespace kestrin {

class NotesDB;

class LinkPageCache {
public:
    explicit LinkPageCache(NotesDB& db) : db_(db) {}

    // Every cached url, read or not.
    QSet<QString> knownURLs();
    // Caches the outcome of reading a page: the page, or none when it failed.
    void save(const QString& url, const std::optional<WebPage::Page>& page);
    // "Linked page (site): title", the description and the first `limit`
    // characters of the text, one per line; none unless the page was read.
    std::optional<QString> summary(const QString& url, int limit);
    std::optional<WebPage::Page> page(const QString& url);
    // The summaries of the note's first 20 distinct links, an empty line
    // between them. Takes `db.lock` itself.
    QString linkText(const QString& noteText, int limit);

private:
    NotesDB& db_;
};

} // namespace kestrin
