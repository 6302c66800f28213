// The link summaries: the lines and the section appended to notes.
#include "notes/web/LinkSummaries.h"

#include "text/Graphemes.h"
#include "text/Regex.h"
#include "text/Whitespace.h"
#include "notes/LinkFinder.h"
#include "notes/index/LinkPageCache.h"
#include "notes/index/NotesDB.h"
#include "notes/web/LinkEnricher.h"

#include <QStringList>

#include <mutex>

namespace kestrin::LinkSummaries {

// section() collects the note's distinct links, asks line() for each one and joins the lines it
// gets under the heading. line() reads the page from the cache and turns to firstSentence() only
// when that page has no description. The note itself is not changed: the caller receives the text.
QString firstSentence(const QString& text)
{
    const QString window = text::graphemePrefix(text, 400);
    // The mark must be followed by white space or the end of the window, so the point in "3.5"
    // ends nothing.
    static const text::Regex end(QStringLiteral("[.!?](\\s|$)"));
    if (const auto m = end.find(window))
        return text::trimHorizontal(window.left(m->end));
    return text::graphemePrefix(window, 200);
}

std::optional<QString> line(const QUrl& url, NotesDB& db, const Note& note)
{
    std::optional<WebPage::Page> page;
    {
        // Only the cache read needs the lock; the text work below runs on the local page after it
        // is released.
        std::lock_guard guard(db.lock);
        page = LinkPageCache(db).page(LinkFinder::absoluteString(url));
    }
    if (!page)
        return std::nullopt;
    QString blurb = page->description.isEmpty() ? firstSentence(page->text) : page->description;
    // A blurb of 220 characters stays whole; one of 221 is cut to 217 and the ellipsis makes it
    // 218 at most.
    if (text::graphemeCount(blurb) >= 221)
        blurb = text::trimHorizontal(text::graphemePrefix(blurb, 217)) + QChar(0x2026);
    const QString name = page->title.isEmpty() ? page->site : page->title;
    if (name.isEmpty())
        return std::nullopt;
    if (blurb.isEmpty() && note.body.contains(name))
        return std::nullopt;
    QString out = QStringLiteral("- ") + name + QStringLiteral(" (") + page->site + QLatin1Char(')');
    if (!blurb.isEmpty())
        out += QStringLiteral(": ") + blurb;
    return out;
}

std::optional<QString> section(const Note& note, NotesDB& db)
{
    const QString body = note.body;
    if (body.contains(kHeading))
        return std::nullopt;
    QStringList lines;
    for (const QUrl& url : LinkEnricher::linkURLs(body, LinkEnricher::kLinksPerNote))
        if (auto l = line(url, db, note))
            lines.append(*l);
    if (lines.isEmpty())
        return std::nullopt;
    return kHeading + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

} // namespace kestrin::LinkSummaries
