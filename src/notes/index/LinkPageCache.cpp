// The linked pages cache over the index's links table.
#include "notes/index/LinkPageCache.h"

#include "text/Dates.h"
#include "text/Graphemes.h"
#include "notes/LinkFinder.h"
#include "notes/index/DBError.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <mutex>

namespace kestrin {

QSet<QString> LinkPageCache::knownURLs()
{
    db_.lock.assertHeld();
    QSet<QString> out;
    try {
        for (const SQLRow& row : db_.sql->query(QStringLiteral("SELECT url FROM links")))
            out.insert(sql::toText(row.value(0)));
    } catch (const DBError&) {
        // A failed query gives the caller the same empty set as an empty table, so an empty result
        // doesn't prove that nothing is cached.
        return {};
    }
    return out;
}

void LinkPageCache::save(const QString& url, const std::optional<WebPage::Page>& page)
{
    db_.lock.assertHeld();
    // A failed read is stored too, as a row with ok 0 and empty texts: knownURLs() then lists the
    // url, while page() passes over it.
    const WebPage::Page p = page.value_or(WebPage::Page{});
    try {
        db_.sql->query(QStringLiteral("INSERT OR REPLACE INTO links(url,ok,title,description,text,site,fetched) "
                                      "VALUES(?,?,?,?,?,?,?)"),
                       {url, std::int64_t(page ? 1 : 0), p.title, p.description, p.text, p.site,
                        text::toEpochSeconds(QDateTime::currentDateTimeUtc())});
    } catch (const DBError&) {
        // Not kept: the link is read again next time.
    }
}

std::optional<QString> LinkPageCache::summary(const QString& url, int limit)
{
    db_.lock.assertHeld();
    // page() only asserts the lock and doesn't take it, so it can be called here with the lock
    // already held.
    const std::optional<WebPage::Page> p = page(url);
    if (!p)
        return std::nullopt;
    QString out = QStringLiteral("Linked page (") + p->site + QStringLiteral("): ") + p->title;
    if (!p->description.isEmpty())
        out += QLatin1Char('\n') + p->description;
    // The limit cuts the text alone; title and description go in whole, so a summary can run
    // longer than `limit`.
    if (!p->text.isEmpty())
        out += QLatin1Char('\n') + text::graphemePrefix(p->text, limit);
    return out;
}

std::optional<WebPage::Page> LinkPageCache::page(const QString& url)
{
    db_.lock.assertHeld();
    try {
        const QList<SQLRow> rows =
            db_.sql->query(QStringLiteral("SELECT title,description,text,site FROM links WHERE url=? AND ok=1"), {url});
        if (rows.isEmpty())
            return std::nullopt;
        const SQLRow& row = rows.front();
        // Values are read by position: a change to the SELECT's column order must be matched here.
        return WebPage::Page{url, sql::toText(row.value(0)), sql::toText(row.value(1)), sql::toText(row.value(2)),
                             sql::toText(row.value(3))};
    } catch (const DBError&) {
        return std::nullopt;
    }
}

QString LinkPageCache::linkText(const QString& noteText, int limit)
{
    db_.lock.assertNotHeld();
    const QList<QUrl> urls = LinkFinder::distinctURLs(noteText, 20);
    // A note without links returns before the lock is taken.
    if (urls.isEmpty())
        return QString();
    QStringList summaries;
    {
        // One hold covers all the lookups, as summary() needs the lock; finding the links and
        // joining the summaries stay outside it.
        std::lock_guard guard(db_.lock);
        for (const QUrl& url : urls) {
            // The url must be spelled as it was saved, since page() matches it exactly. Links
            // without a readable page are skipped: three links with one failed give two summaries
            // and one separator.
            if (auto s = summary(LinkFinder::absoluteString(url), limit))
                summaries.append(*s);
        }
    }
    return summaries.join(QStringLiteral("\n\n"));
}

} // namespace kestrin
