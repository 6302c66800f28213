// Home's lists and saved links, and the filter of notes a model may see.
#include "home/HomeData.h"

#include "text/Graphemes.h"
#include "text/Regex.h"
#include "notes/web/LinkEnricher.h"
#include "privacy/AccessPolicy.h"
#include "privacy/Redactor.h"
#include "home/Discovery.h"

#include <algorithm>

namespace kestrin::HomeData {

namespace {

constexpr qint64 listWindow = 3'888'000; // 45 days
constexpr qint64 linkWindow = 7'776'000; // 90 days
constexpr qsizetype fewestItems = 3;
constexpr qsizetype mostItems = 80;
constexpr qsizetype shortItem = 71;
constexpr double namedShare = 0.6;
constexpr qsizetype detectedItems = 5;
constexpr double detectedShare = 0.85;
constexpr double detectedMeanLength = 40.0;
constexpr int linksPerNote = 6;

QList<Note> modifiedWithin(const QList<Note>& notes, const QDateTime& now, qint64 seconds)
{
    // In UTC, as the notes' dates are: a local time would be worked out
    // anew for every note.
    const QDateTime at = now.toUTC();
    QList<Note> out;
    for (const Note& note : notes)
        if (note.modified.secsTo(at) < seconds)
            out.append(note);
    return out;
}

void newestFirst(QList<Note>& notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.modified > b.modified; });
}

} // namespace

QList<Note> aiVisibleNotes(const QList<Note>& notes)
{
    QList<Note> out;
    for (const Note& note : AccessPolicy::load().visibleNotes(notes)) {
        const QString body = note.body;
        if (Redactor::mask(body) == body)
            out.append(note);
    }
    return out;
}

const text::Regex& listTitlePattern()
{
    static const text::Regex re(
        QStringLiteral(
            R"((\bto.?dos?\b|\btasks?\b|checklist|shopping|packing|groceries|\bplan\b|punch.?list|\blist\b|_todo))"),
        text::Regex::CaseInsensitive);
    return re;
}

namespace {

// A bullet, box or number before a list item.
const text::Regex& listMarker()
{
    static const text::Regex marker(QStringLiteral(R"(^([-•*◦▪]|\[[ xX]?\]|☐|☑|✓|✔|\d+[.)])\s*)"));
    return marker;
}

QString trimmedLine(const QString& line)
{
    qsizetype from = 0;
    qsizetype to = line.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(line[from]))
        ++from;
    while (to > from && blank(line[to - 1]))
        --to;
    return line.mid(from, to - from);
}

} // namespace

std::optional<QString> listItem(const QString& line)
{
    static const text::Regex box(QStringLiteral(R"(^\[[ xX]?\]\s*)"));
    QString rest = trimmedLine(line);
    if (const auto m = listMarker().find(rest))
        rest.remove(0, m->end);
    if (const auto m = box.find(rest))
        rest.remove(0, m->end);
    if (text::graphemeCount(rest) < 2 || rest.startsWith(QLatin1String("http"))
        || rest.startsWith(QLatin1String("www.")))
        return std::nullopt;
    return rest;
}

QStringList listItems(const Note& note)
{
    static const text::Regex lineBreak(QStringLiteral(R"(\r\n|[\n\r\x{000B}\x{000C}\x{0085}\x{2028}\x{2029}])"));
    QString body = note.body;
    if (!note.title.isEmpty() && body.startsWith(note.title))
        body.remove(0, note.title.size());
    // A note that marks its items (bullets, boxes, numbers) lists those, not
    // its headings, paragraphs and table rows; one of bare lines lists each.
    QStringList marked;
    QStringList every;
    for (const QString& line : lineBreak.split(body)) {
        if (line.isEmpty())
            continue;
        std::optional<QString> item = listItem(line);
        if (!item)
            continue;
        if (listMarker().find(trimmedLine(line)))
            marked.append(*item);
        every.append(*item);
    }
    return marked.isEmpty() ? every : marked;
}

QList<ListNote> lists(const QList<Note>& notes, const QDateTime& now, int limit, const NoteFilter& withoutSecrets)
{
    QList<Note> named;
    QList<Note> detected;
    QHash<QString, QStringList> itemsOf;
    for (const Note& note : withoutSecrets(modifiedWithin(notes, now, listWindow))) {
        const QStringList items = listItems(note);
        const qsizetype n = items.size();
        if (n < fewestItems || n > mostItems)
            continue;
        qsizetype shortCount = 0;
        qsizetype totalLength = 0;
        for (const QString& item : items) {
            const qsizetype length = text::graphemeCount(item);
            shortCount += length < shortItem ? 1 : 0;
            totalLength += length;
        }
        const double share = double(shortCount) / double(n);
        const bool isNamed = listTitlePattern().contains(note.title) || listTitlePattern().contains(note.folder);
        if (isNamed) {
            if (share < namedShare)
                continue;
            named.append(note);
        } else {
            if (n < detectedItems || share < detectedShare || double(totalLength) / double(n) > detectedMeanLength)
                continue;
            detected.append(note);
        }
        itemsOf.insert(note.id, items);
    }
    newestFirst(named);
    newestFirst(detected);
    QList<ListNote> out;
    for (const Note& note : named + detected) {
        if (out.size() >= limit)
            break;
        out.append(ListNote{note, itemsOf.value(note.id)});
    }
    return out;
}

QList<SavedLink> links(const QList<Note>& notes, const QSet<QString>& exclude, const QDateTime& now, int limit,
                       const NoteFilter& withoutSecrets)
{
    QList<SavedLink> out;
    if (limit <= 0)
        return out;
    QList<Note> recent = withoutSecrets(modifiedWithin(notes, now, linkWindow));
    newestFirst(recent);
    QSet<QString> sites;
    for (const Note& note : recent) {
        for (const QUrl& url : LinkEnricher::linkURLs(note.body, linksPerNote)) {
            if (!Discovery::isShowableLink(url) || exclude.contains(url.toString(QUrl::FullyEncoded)))
                continue;
            const QString site = url.host().remove(QStringLiteral("www."));
            if (site.isEmpty() || sites.contains(site))
                continue;
            sites.insert(site);
            out.append(SavedLink{url, note});
            if (out.size() == limit)
                return out;
        }
    }
    return out;
}

} // namespace kestrin::HomeData
