// Reading linked web pages: the reader that fills a page's record (Page.h)
// from an address (HTML, plain text or PDF). The reader never
// fails loudly: whatever goes wrong, it gives no page.
#pragma once

#include "notes/index/Page.h"
#include "notes/web/CheckedFetch.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kestrin::WebPage {

// Where the reader may connect: the checked fetch's reach (the program always
// reads through `Reach::internet()`; tests bring their loopback server within
// reach).
using Reach = CheckedFetch::Reach;

// Bodies of this many bytes or more give nothing; reading stops there.
inline constexpr qint64 kBodyLimit = 8'000'000;
// Redirects followed within one request.
inline constexpr int kRedirectLimit = 20;

// Reads `url` and gives what the page says, with at most `maxChars`
// characters of text, following up to `refreshesLeft` meta refreshes; each
// request (its redirects included) has `timeout` seconds. Each request is a
// CheckedFetch, and every refresh target is checked the same way. Never throws.
QCoro::Task<std::optional<Page>> fetch(QUrl url, int maxChars, int refreshesLeft, double timeout);
QCoro::Task<std::optional<Page>> fetch(QUrl url, int maxChars, int refreshesLeft, double timeout, Reach reach);

// --- the steps of reading, pure and safe on any thread ---------------------

// Title, description and readable text of decoded HTML or plain text, by a
// fixed sequence of pattern passes (no document tree).
Page parseHTML(const QString& html, const QUrl& url, const QString& site, int maxChars);
// The value of the first meta tag (name or property) matching one of `keys`,
// tried in order, entity-decoded and not trimmed; none when no tag gives one.
std::optional<QString> metaContent(const QStringList& keys, const QString& html);
// Named and numeric character references replaced.
QString decodeEntities(const QString& text);
// Runs of blanks collapsed, three or more line feeds made two, ends trimmed.
QString tidyWhitespace(const QString& text);
// Where the page's meta refresh leads, resolved against `base`; none when the
// page has none or its target is not an address.
std::optional<QUrl> metaRefresh(const QString& html, const QUrl& base);
// The body as text: UTF-8 when it is valid UTF-8, else ISO Latin 1.
QString decodeBody(const QByteArray& body);
// A PDF document's title and text; none when it cannot be opened. The title
// falls back to the last path component of `finalURL`.
std::optional<Page> readPDF(const QByteArray& body, const QUrl& url, const QUrl& finalURL, const QString& site,
                            int maxChars);
// The host of `finalURL` with every "www." removed (matched with case).
QString siteOf(const QUrl& finalURL);

} // namespace kestrin::WebPage
