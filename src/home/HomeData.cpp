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

namespace {

// Whether listMarker may match at the start of a trimmed line: its first
// character is one a marker begins with. Outside ASCII the expression
// decides (digits of other scripts, the bullets and boxes).
bool mayStartMarker(QStringView line)
{
    if (line.isEmpty())
        return false;
    const char16_t c = line.front().unicode();
    return c >= 0x80 || c == u'-' || c == u'*' || c == u'[' || (c >= u'0' && c <= u'9');
}

// At least two characters as a person counts them: two ASCII characters
// are two (a line holds no CR LF), anything else is counted.
bool twoOrMoreCharacters(const QString& text)
{
    if (text.size() >= 2 && text[0].unicode() < 0x80 && text[1].unicode() < 0x80
        && !(text[0] == u'\r' && text[1] == u'\n'))
        return true;
    return text::graphemeCount(text) >= 2;
}

struct Item {
    QString text;
    bool marked = false; // it had a bullet, box or number
};

// Most lines are plain text: the expressions run only where a marker or a
// box may start, which is where they can match.
std::optional<Item> itemOf(const QString& line)
{
    static const text::Regex box(QStringLiteral(R"(^\[[ xX]?\]\s*)"));
    Item item;
    QString rest = trimmedLine(line);
    if (mayStartMarker(rest))
        if (const auto m = listMarker().find(rest)) {
            item.marked = true;
            rest.remove(0, m->end);
        }
    if (rest.startsWith(u'['))
        if (const auto m = box.find(rest))
            rest.remove(0, m->end);
    if (!twoOrMoreCharacters(rest) || rest.startsWith(QLatin1String("http")) || rest.startsWith(QLatin1String("www.")))
        return std::nullopt;
    item.text = std::move(rest);
    return item;
}

// The lines between line breaks (CR LF, LF, CR, VT, FF, NEL, LS, PS), the
// empty ones left out.
QStringList nonEmptyLines(const QString& text)
{
    const auto isBreak = [](char16_t c) {
        if (c > u'\r' && c < 0x85) // most of any text, at one range test
            return false;
        return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
    };
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isBreak(text[i].unicode()))
            continue;
        if (i > start)
            out.append(text.mid(start, i - start));
        start = i + 1;
    }
    return out;
}

} // namespace

std::optional<QString> listItem(const QString& line)
{
    std::optional<Item> item = itemOf(line);
    if (!item)
        return std::nullopt;
    return std::move(item->text);
}

QStringList listItems(const Note& note)
{
    QString body = note.body;
    if (!note.title.isEmpty() && body.startsWith(note.title))
        body.remove(0, note.title.size());
    // A note that marks its items (bullets, boxes, numbers) lists those, not
    // its headings, paragraphs and table rows; one of bare lines lists each.
    QStringList marked;
    QStringList every;
    for (const QString& line : nonEmptyLines(body)) {
        std::optional<Item> item = itemOf(line);
        if (!item)
            continue;
        if (item->marked)
            marked.append(item->text);
        every.append(std::move(item->text));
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
