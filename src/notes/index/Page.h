// The record of what one web page says, as the link cache keeps it: a value
// type of its own, so the index and its users need nothing of the reader.
#pragma once

#include <QJsonObject>
#include <QString>

namespace kestrin::WebPage {

// What one web page says. Lengths are in user-perceived characters.
struct Page {
    QString url;         // the address asked for, absolute (also after redirects)
    QString title;       // may be empty
    QString description; // from the page's meta tags; always empty for a PDF
    QString text;        // readable text, lines joined by line feeds
    QString site;        // host the content came from, "www." removed; may be empty

    friend bool operator==(const Page&, const Page&) = default;

    // {"url", "title", "description", "text", "site"}.
    QJsonObject toJson() const;
    // Missing or non-text keys read as empty.
    static Page fromJson(const QJsonObject& o);
};

} // namespace kestrin::WebPage
