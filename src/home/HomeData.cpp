// Home's lists and saved links, and the filter of notes a model may see.
#include "home/HomeData.h"

#include "text/CharClasses.h"
#include "text/Graphemes.h"
#include "text/Regex.h"
#include "text/Whitespace.h"
#include "notes/LinkFinder.h"
#include "notes/web/LinkEnricher.h"
#include "privacy/AccessPolicy.h"
#include "privacy/Redactor.h"
#include "home/Discovery.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    // Each note's seconds to `now` as QDateTime::secsTo counts them (none
    // when either time is invalid), `now`'s instant worked out once rather
    // than for every note.
    const qint64 at = now.toMSecsSinceEpoch();
    const bool atValid = now.isValid();
    QList<Note> out;
    for (const Note& note : notes) {
        const qint64 secs = atValid && note.modified.isValid() ? (at - note.modified.toMSecsSinceEpoch()) / 1000 : 0;
        if (secs < seconds)
            out.append(note);
    }
    return out;
}

void newestFirst(QList<Note>& notes)
{
    // Most lists come in this order already (the library's is newest first):
    // checked in one pass rather than sorted again.
    const auto newer = [](const Note& a, const Note& b) { return a.modified > b.modified; };
    if (!std::is_sorted(notes.cbegin(), notes.cend(), newer))
        std::stable_sort(notes.begin(), notes.end(), newer);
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

// listTitlePattern's answer for text of ASCII alone, by hand: the
// expression takes microseconds a title, and Home asks it of every recent
// note's title and folder. `t` is the text in lower case.
bool namesAListInAscii(std::string_view t)
{
    const auto word = [&t](std::size_t i) {
        const char c = t[i];
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    // Boundaries (\b) before `i` (whose character is a word's) and after `end`.
    const auto startsWord = [&](std::size_t i) { return i == 0 || !word(i - 1); };
    const auto endsWord = [&](std::size_t end) { return end == t.size() || !word(end); };
    const auto at = [&t](std::size_t i, std::string_view s) { return t.substr(i, s.size()) == s; };
    // Any character but a line's end (the expression's ".").
    const auto any = [&t](std::size_t i) {
        return i < t.size() && t[i] != '\n' && t[i] != '\r' && t[i] != '\v' && t[i] != '\f';
    };
    // "stem", an optional `extra` and a boundary after.
    const auto wordWith = [&](std::size_t i, std::string_view stem, std::optional<char> extra) {
        if (!at(i, stem))
            return false;
        const std::size_t end = i + stem.size();
        return endsWord(end) || (extra && end < t.size() && t[end] == *extra && endsWord(end + 1));
    };
    for (const std::string_view plain : {"checklist", "shopping", "packing", "groceries", "_todo"})
        if (t.find(plain) != std::string_view::npos)
            return true;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (at(i, "punch") && (at(i + 5, "list") || (any(i + 5) && at(i + 6, "list"))))
            return true;
        if (!startsWord(i))
            continue;
        if (wordWith(i, "task", 's') || wordWith(i, "plan", std::nullopt) || wordWith(i, "list", std::nullopt))
            return true;
        if (at(i, "to"))
            for (const std::size_t gap : {std::size_t(0), std::size_t(1)})
                if ((gap == 0 || any(i + 2)) && wordWith(i + 2 + gap, "do", 's'))
                    return true;
    }
    return false;
}

} // namespace

bool namesAList(const QString& text)
{
    std::string lower(std::size_t(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            return listTitlePattern().contains(text);
        lower[std::size_t(i)] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return namesAListInAscii(lower);
}

namespace {

// The end of the white space (an expression's \s) from `i` on.
qsizetype spaceEnd(QStringView line, qsizetype i)
{
    while (i < line.size() && text::isExpressionSpace(line[i]))
        ++i;
    return i;
}

// The end of a box ("[ ]", "[x]", "[X]", "[]") at the start of `line`, the
// white space after it included; none when the line doesn't start with one.
std::optional<qsizetype> boxEnd(QStringView line)
{
    if (line.size() < 2 || line[0] != u'[')
        return std::nullopt;
    const char16_t mark = line[1].unicode();
    if ((mark == u' ' || mark == u'x' || mark == u'X') && line.size() >= 3 && line[2] == u']')
        return spaceEnd(line, 3);
    if (mark == u']')
        return spaceEnd(line, 2);
    return std::nullopt;
}

// The end of the bullet, box or number a list item starts with (a bullet
// of "-•*◦▪", a box, one of "☐☑✓✔", or decimal digits of any script then
// "." or ")"), the white space after it included; none when `line` starts
// with none. Read by hand: most lines start with none, and a line is
// looked at once for each note listed at every launch.
std::optional<qsizetype> markerEnd(QStringView line)
{
    if (line.isEmpty())
        return std::nullopt;
    switch (line[0].unicode()) {
    case u'-':
    case u'*':
    case 0x2022: // •
    case 0x25E6: // ◦
    case 0x25AA: // ▪
    case 0x2610: // ☐
    case 0x2611: // ☑
    case 0x2713: // ✓
    case 0x2714: // ✔
        return spaceEnd(line, 1);
    case u'[': return boxEnd(line);
    default: break;
    }
    qsizetype i = 0;
    for (qsizetype len = 0; i < line.size() && text::isDecimalDigit(text::codePointAt(line, i, &len)); i += len) {}
    if (i == 0 || i == line.size() || (line[i] != u'.' && line[i] != u')'))
        return std::nullopt;
    return spaceEnd(line, i + 1);
}

// `line` without the spaces and tabs at its ends.
QStringView trimmedLine(QStringView line)
{
    qsizetype from = 0;
    qsizetype to = line.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(line[from]))
        ++from;
    while (to > from && blank(line[to - 1]))
        --to;
    return line.sliced(from, to - from);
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

std::optional<Item> itemOf(QStringView line)
{
    Item item;
    QStringView rest = trimmedLine(line);
    if (const std::optional<qsizetype> end = markerEnd(rest)) {
        item.marked = true;
        rest = rest.sliced(*end);
    }
    if (const std::optional<qsizetype> end = boxEnd(rest))
        rest = rest.sliced(*end);
    if (rest.startsWith(QLatin1String("http")) || rest.startsWith(QLatin1String("www.")))
        return std::nullopt;
    item.text = rest.toString();
    if (!twoOrMoreCharacters(item.text))
        return std::nullopt;
    return item;
}

// The first line break (CR, LF, VT, FF, NEL, LS, PS) in text[from, end), or end.
qsizetype nextBreak(const char16_t* text, qsizetype from, qsizetype end)
{
    qsizetype i = from;
#ifdef __SSE2__
    // Eight characters at a time: most of any text has no break.
    const __m128i lfFirst = _mm_set1_epi16(0x0A);
    const __m128i crRange = _mm_set1_epi16(0x0D - 0x0A);
    const __m128i nel = _mm_set1_epi16(0x85);
    const __m128i ls = _mm_set1_epi16(0x2028);
    const __m128i ps = _mm_set1_epi16(0x2029);
    for (; end - i >= 8; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // LF to CR: c - LF, as an unsigned number, at most CR - LF.
        const __m128i controls =
            _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, lfFirst), crRange), _mm_setzero_si128());
        const __m128i others =
            _mm_or_si128(_mm_cmpeq_epi16(v, nel), _mm_or_si128(_mm_cmpeq_epi16(v, ls), _mm_cmpeq_epi16(v, ps)));
        if (const int mask = _mm_movemask_epi8(_mm_or_si128(controls, others)))
            return i + std::countr_zero(unsigned(mask)) / 2;
    }
#endif
    for (; i < end; ++i)
        if (text::isLineBreak(text[i]))
            return i;
    return end;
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
    const QString body = note.body;
    // The title a body begins with is left out; the rest of its line may hold an item.
    const qsizetype from = !note.title.isEmpty() && body.startsWith(note.title) ? note.title.size() : 0;
    // A note that marks its items (bullets, boxes, numbers) lists those, not
    // its headings, paragraphs and table rows; one of bare lines lists each.
    QStringList marked;
    QStringList every;
    const auto* const text = reinterpret_cast<const char16_t*>(body.constData());
    for (qsizetype start = from, end; start <= body.size(); start = end + 1) {
        end = nextBreak(text, start, body.size());
        if (end == start)
            continue;
        std::optional<Item> item = itemOf(QStringView(text + start, end - start));
        if (!item)
            continue;
        if (item->marked)
            marked.append(item->text);
        every.append(std::move(item->text));
    }
    return marked.isEmpty() ? every : marked;
}

ListShape listShape(const QStringList& items)
{
    ListShape shape;
    shape.items = items.size();
    if (shape.items < fewestItems || shape.items > mostItems)
        return shape;
    for (const QString& item : items) {
        const qsizetype length = text::graphemeCount(item);
        shape.shortItems += length < shortItem ? 1 : 0;
        shape.length += length;
    }
    return shape;
}

QList<ListShape> shapesFromBodies(const QList<Note>& notes)
{
    QList<ListShape> out;
    out.reserve(notes.size());
    for (const Note& note : notes)
        out.append(listShape(listItems(note)));
    return out;
}

QList<bool> mayHoldLinksFromBodies(const QList<Note>& notes)
{
    QList<bool> out;
    out.reserve(notes.size());
    for (const Note& note : notes)
        out.append(LinkFinder::mayHoldLink(note.body.utf8()));
    return out;
}

namespace {

// Whether a note of this shape is a list: one named so (by its title or
// folder) asks less of its items than one found by its shape alone.
bool isList(const ListShape& shape, bool named)
{
    const qsizetype n = shape.items;
    if (n < fewestItems || n > mostItems)
        return false;
    const double share = double(shape.shortItems) / double(n);
    if (named)
        return share >= namedShare;
    return n >= detectedItems && share >= detectedShare && double(shape.length) / double(n) <= detectedMeanLength;
}

} // namespace

QList<ListNote> lists(const QList<Note>& notes, const QDateTime& now, int limit, const NoteFilter& withoutSecrets,
                      const ShapesOf& shapesOf)
{
    const QList<Note> recent = withoutSecrets(modifiedWithin(notes, now, listWindow));
    const QList<ListShape> shapes = shapesOf(recent);
    QList<Note> named;
    QList<Note> detected;
    for (qsizetype i = 0; i < recent.size() && i < shapes.size(); ++i) {
        const Note& note = recent[i];
        if (shapes[i].items < fewestItems || shapes[i].items > mostItems)
            continue; // no list, named or not: the names aren't looked at
        const bool isNamed = namesAList(note.title) || namesAList(note.folder);
        if (isList(shapes[i], isNamed))
            (isNamed ? named : detected).append(note);
    }
    newestFirst(named);
    newestFirst(detected);
    QList<ListNote> out;
    for (const auto& [kind, isNamed] : {std::pair(&named, true), std::pair(&detected, false)}) {
        for (const Note& note : std::as_const(*kind)) {
            if (out.size() >= limit)
                return out;
            // The items as the body holds them now: a shape kept for an
            // earlier version, edited within the same second at the same
            // size, doesn't list a note that isn't one.
            QStringList items = listItems(note);
            if (isList(listShape(items), isNamed))
                out.append(ListNote{note, std::move(items)});
        }
    }
    return out;
}

QList<SavedLink> links(const QList<Note>& notes, const QSet<QString>& exclude, const QDateTime& now, int limit,
                       const NoteFilter& withoutSecrets, const LinkHintsOf& mayHoldLinks)
{
    QList<SavedLink> out;
    if (limit <= 0)
        return out;
    QList<Note> recent = withoutSecrets(modifiedWithin(notes, now, linkWindow));
    newestFirst(recent);
    const QList<bool> may = mayHoldLinks(recent);
    QSet<QString> sites;
    for (qsizetype i = 0; i < recent.size() && i < may.size(); ++i) {
        // Most notes hold no address: only the bodies that may are read, as
        // stored, and decoded only where one still may be.
        if (!may[i])
            continue;
        const Note& note = recent[i];
        const QByteArray stored = note.body.utf8();
        if (!LinkFinder::mayHoldLink(stored))
            continue;
        for (const QUrl& url : LinkEnricher::linkURLs(QString::fromUtf8(stored), linksPerNote)) {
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
