// The link enricher: finding the distinct links of a note, deciding which
// addresses may be read, reading a note's new links into the link cache, and
// choosing the notes due for link expansion.
#include "notes/web/LinkEnricher.h"

#include "base/Background.h"
#include "base/Settings.h"
#include "base/network/Addresses.h"
#include "text/Regex.h"
#include "notes/LinkFinder.h"
#include "notes/index/LinkPageCache.h"
#include "notes/index/NotesDB.h"
#include "notes/web/LinkSummaries.h"

#include <QDateTime>
#include <QHostAddress>
#include <QSet>

#include <mutex>
#include <vector>

namespace kestrin::LinkEnricher {

namespace {

// Reads one link and caches the outcome.
QCoro::Task<void> readLink(QUrl url, NotesDB* db, WebPage::Reach reach)
{
    const std::optional<WebPage::Page> page =
        co_await WebPage::fetch(url, kPageChars, kRefreshHops, kPageTimeout, std::move(reach));
    const QString key = LinkFinder::absoluteString(url);
    auto save = [db, key, page] {
        std::lock_guard guard(db->lock);
        LinkPageCache(*db).save(key, page);
    };
    try {
        co_await Background::run(std::move(save));
    } catch (...) {
        // A row that could not be written leaves the link unseen.
    }
}

} // namespace

QList<QUrl> linkURLs(const QString& text, int limit) { return LinkFinder::distinctURLs(text, limit); }

namespace {

std::function<bool(const QString&)>& secretTest()
{
    static std::function<bool(const QString&)> holdsSecret;
    return holdsSecret;
}

} // namespace

void setSecretTest(std::function<bool(const QString& text)> holdsSecret) { secretTest() = std::move(holdsSecret); }

bool isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    QString h = url.host().toLower();
    if (h.isEmpty())
        return false;
    // "localhost." is "localhost": a trailing dot only makes a name absolute.
    while (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    if (!h.contains(QLatin1Char('.')))
        return false;
    if (h.endsWith(QLatin1String(".local")) || h.endsWith(QLatin1String(".internal"))
        || h.endsWith(QLatin1String(".localhost")))
        return false;
    static const text::Regex privateStart(
        QStringLiteral(R"re(^(127\.|10\.|192\.168\.|169\.254\.|172\.(1[6-9]|2\d|3[01])\.|0\.))re"));
    if (privateStart.contains(h))
        return false;
    // Address literals in every other form (IPv6, IPv4-mapped, shared and
    // multicast ranges) pass only when public.
    QHostAddress literal;
    if (literal.setAddress(h) && !Network::isPublic(literal))
        return false;
    const QString address = LinkFinder::absoluteString(url);
    const std::function<bool(const QString&)>& holdsSecret = secretTest();
    return holdsSecret && !holdsSecret(address);
}

QCoro::Task<int> fetchSummaries(Note note, NotesDB& db)
{
    WebPage::Reach reach = WebPage::Reach::internet();
    co_return co_await fetchSummaries(std::move(note), db, std::move(reach));
}

QCoro::Task<int> fetchSummaries(Note note, NotesDB& db, WebPage::Reach reach)
{
    NotesDB* index = &db;
    const QString body = note.body;
    auto choose = [index, body] {
        QSet<QString> known;
        {
            std::lock_guard guard(index->lock);
            known = LinkPageCache(*index).knownURLs();
        }
        QList<QUrl> out;
        for (const QUrl& url : linkURLs(body, kLinksPerNote))
            if (isFetchable(url) && !known.contains(LinkFinder::absoluteString(url)))
                out.append(url);
        return out;
    };
    QList<QUrl> toRead;
    try {
        toRead = co_await Background::run(std::move(choose));
    } catch (...) {
        co_return 0;
    }
    if (toRead.isEmpty())
        co_return 0;

    // All links at once; each caches its row as soon as its page is read.
    std::vector<QCoro::Task<void>> reads;
    reads.reserve(toRead.size());
    for (const QUrl& url : toRead)
        reads.push_back(readLink(url, index, reach));
    for (QCoro::Task<void>& r : reads)
        co_await r;
    co_return int(toRead.size());
}

double idleMinutes() { return Settings::shared().doubleValue(QStringLiteral("links.idleMinutes"), 10); }

QList<Note> dueNotes(const QList<Note>& notes, NotesDB& db)
{
    const QDateTime firstImport = db.firstImportDate();
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(qint64(-idleMinutes() * 60.0 * 1000.0));
    QList<Note> due;
    for (const Note& n : notes) {
        if (!(n.created > firstImport) || !(n.modified < cutoff))
            continue;
        const QString body = n.body;
        if (body.contains(LinkSummaries::kHeading))
            continue;
        std::optional<QString> done;
        {
            std::lock_guard guard(db.lock);
            done = db.meta(QStringLiteral("links.done:") + n.id);
        }
        if (done)
            continue;
        bool readable = false;
        for (const QUrl& url : linkURLs(body, kLinksPerNote)) {
            if (isFetchable(url)) {
                readable = true;
                break;
            }
        }
        if (readable)
            due.append(n);
    }
    return due;
}

} // namespace kestrin::LinkEnricher
