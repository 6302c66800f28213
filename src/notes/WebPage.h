// Reading linked web pages: the record of what one page says. The index keeps
// pages of this record in its link cache; the page reader fills it.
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
