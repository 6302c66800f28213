// The searches that skip the places where no match can begin (LineSearch.h).
// What they find is the expression's own matches, so every shortcut here must
// be a necessary condition of a match; the tests compare them with a search of
// the whole text.
#include "privacy/LineSearch.h"

#include "text/CharClasses.h"
#include "text/Whitespace.h"
#include "privacy/Redactor.h"
#include "privacy/SecretExpressions.h"
#include "privacy/StemTable.h"

#include <QHash>

#include <algorithm>

namespace kestrin::Redactor {

using text::Regex;

namespace {

// A match found in text.mid(offset) moved to its place in `text`.
Regex::Match shifted(Regex::Match m, qsizetype offset, const QString& text)
{
    Q_ASSERT(m.groupStarts.size() == m.groupEnds.size());
    for (qsizetype g = 0; g < m.groupStarts.size(); ++g) {
        if (m.groupStarts[g] >= 0) {
            m.groupStarts[g] += offset;
            m.groupEnds[g] += offset;
        }
    }
    m.start += offset;
    m.end += offset;
    // Found in text.mid(offset): inside the text.
    Q_ASSERT(offset >= 0 && m.start >= offset && m.start <= m.end && m.end <= text.size());
    m.subject = text;
    return m;
}

// The places of `line` where a word holding one of `stems` can begin. On a
// line with characters outside ASCII, case folding reaches further ("ß" is
// "ss", "ſ" is "s"), so a stem that meets one of them before it ends counts
// as found, and so does every such character that begins a character. Null
// when so many places are left that searching the whole line costs less.
const Starts* stemStarts(QStringView line, const StemTable& stems, Starts& starts)
{
    starts.clear();
    const qsizetype n = line.size();
    const QChar* units = line.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i].unicode();
        if (u >= 0x80) {
            if (!(QChar::isLowSurrogate(u) && i > 0 && units[i - 1].isHighSurrogate()))
                starts.append(i);
            continue;
        }
        const std::vector<const char*>& candidates = stems.startingWith(u);
        if (candidates.empty() || (i > 0 && text::isAsciiWordCharacter(units[i - 1].unicode())))
            continue;
        for (const char* stem : candidates) {
            qsizetype k = 1;
            bool wide = false;
            while (stem[k] && i + k < n) {
                char16_t c = units[i + k].unicode();
                if (c >= 0x80) {
                    wide = true;
                    break;
                }
                if (c >= 'A' && c <= 'Z')
                    c = char16_t(c + ('a' - 'A'));
                if (c != char16_t(stem[k]))
                    break;
                ++k;
            }
            if (wide || !stem[k]) {
                starts.append(i);
                break;
            }
        }
    }
    // An attempt at one place costs a few places of a search.
    return starts.size() * 4 <= n ? &starts : nullptr;
}

// Every hint of the pattern table, the hints of each row (by their place in
// `hints`), and for the first two characters of each hint of two or more,
// the hints that begin with them.
struct HintTable {
    QStringList hints;
    std::vector<std::vector<int>> rows;
    std::vector<quint64> pairBits = std::vector<quint64>((1 << 16) / 64); // the pairs that begin a hint
    QHash<quint32, QList<int>> pairs;
    QList<int> singles; // hints of one character
};

quint32 pairKey(char16_t a, char16_t b) { return (quint32(a & 0xFF) << 8) | quint32(b & 0xFF); }

const HintTable& hintTable()
{
    static const HintTable table = [] {
        HintTable t;
        // Each hint's place, looked up rather than searched for: many rows
        // share hints, and a search per hint would be quadratic.
        QHash<QString, int> places;
        for (const Pattern& p : patterns()) {
            std::vector<int>& row = t.rows.emplace_back();
            for (const QString& hint : p.hints) {
                auto at = places.constFind(hint);
                if (at == places.cend()) {
                    at = places.insert(hint, int(t.hints.size()));
                    t.hints.append(hint);
                }
                row.push_back(*at);
            }
        }
        for (int h = 0; h < t.hints.size(); ++h) {
            const QString& hint = t.hints[h];
            if (hint.size() >= 2) {
                const quint32 key = pairKey(hint[0].unicode(), hint[1].unicode());
                t.pairs[key].append(h);
                t.pairBits[key / 64] |= quint64(1) << (key % 64);
            } else {
                t.singles.append(h);
            }
        }
        return t;
    }();
    return table;
}

// Whether a unit belongs to a name in a setting ("db.password", "API_KEY").
bool isNameUnit(char16_t u) { return text::isAsciiWordCharacter(u) || u == '.' || u == '-'; }

// Whether a setting's sign follows the run of name units ending at `at`: an
// optional quote, blanks, then "=" or ":".
bool signFollows(QStringView line, qsizetype at)
{
    if (at < line.size() && (line[at] == u'"' || line[at] == u'\''))
        ++at;
    while (at < line.size() && text::isSpaceOrTab(line[at].unicode()))
        ++at;
    return at < line.size() && (line[at] == u'=' || line[at] == u':');
}

} // namespace

// lowerUnit for a unit outside ASCII. Surrogates stay as they are: no hint
// holds one.
char16_t lowerUnitOutsideAscii(char16_t u)
{
    if (QChar::isSurrogate(u))
        return u;
    return char16_t(QChar::toLower(char32_t(u)));
}

// The first match in `line` that begins at or after `at`; with `starts`, the
// first beginning at one of them.
std::optional<Regex::Match> firstFrom(const LazyRegex& regex, const QString& line, const Starts* starts, qsizetype at)
{
    if (!starts)
        return regex.find(line, at);
    return regex.findAt(line, 0, line.size(), *starts, at);
}

// What findAll gives, trying only the places where a match can begin.
QList<Regex::Match> allFrom(const LazyRegex& regex, const QString& line, const Starts* starts)
{
    if (!starts)
        return regex.findAll(line);
    QList<Regex::Match> found;
    for (qsizetype at = 0;;) {
        std::optional<Regex::Match> m = firstFrom(regex, line, starts, at);
        if (!m)
            break;
        at = m->end > m->start ? m->end : m->end + 1;
        found.append(std::move(*m));
    }
    return found;
}

QList<Regex::Match> lineLocalMatches(const LazyRegex& regex, const QString& text, const StemTable& stems,
                                     LineFinder findIn, bool (*gate)(QStringView line))
{
    QList<Regex::Match> found;
    Starts starts;
    const qsizetype n = text.size();
    qsizetype lineStart = 0;
    while (lineStart <= n) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = n;
        const QStringView view = QStringView(text).mid(lineStart, lineEnd - lineStart);
        const Starts* places = stemStarts(view, stems, starts);
        if ((!places || !starts.isEmpty()) && (!gate || gate(view))) {
            for (Regex::Match& m : findIn(regex, view.toString(), places))
                found.append(shifted(std::move(m), lineStart, text));
        }
        lineStart = lineEnd + 1;
    }
    return found;
}

// The lines of `text` that hold each hint of the table in any case, each line
// once per hint (indexed as the table's hints), found in one walk over the
// text. Hints are compared with the text lower-cased a unit at a time: a
// search that ignores case costs several times as much, once per hint. Only
// a dotted capital I lower-cases to two units; where one is in the text,
// positions would not carry over, and the caller runs every row on the whole
// text instead.
std::vector<LineRanges> hintLines(const QString& text)
{
    const HintTable& table = hintTable();
    std::vector<LineRanges> found(table.hints.size());
    const QChar* u = text.constData();
    const qsizetype n = text.size();
    qsizetype lineStart = 0;
    qsizetype lineEnd = -1;
    const auto record = [&](int hint, qsizetype at) {
        LineRanges& lines = found[hint];
        if (!lines.isEmpty() && lines.last().first == lineStart)
            return;
        if (lineEnd < at) {
            lineEnd = text.indexOf(u'\n', at);
            if (lineEnd < 0)
                lineEnd = n;
        }
        lines.append({lineStart, lineEnd});
    };
    char16_t next = n > 0 ? lowerUnit(u[0].unicode()) : 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = next;
        if (c == u'\n') {
            lineStart = i + 1;
            if (i + 1 < n)
                next = lowerUnit(u[i + 1].unicode());
            continue;
        }
        for (int h : table.singles) {
            if (c == table.hints[h][0])
                record(h, i);
        }
        if (i + 1 >= n)
            break;
        next = lowerUnit(u[i + 1].unicode());
        const quint32 key = pairKey(c, next);
        if (!(table.pairBits[key / 64] & (quint64(1) << (key % 64))))
            continue;
        for (int h : *table.pairs.constFind(key)) {
            const QString& hint = table.hints[h];
            if (i + hint.size() > n)
                continue;
            qsizetype k = 0;
            while (k < hint.size() && lowerUnit(u[i + k].unicode()) == hint[k].unicode())
                ++k;
            if (k == hint.size())
                record(h, i);
        }
    }
    return found;
}

// Matches in some lines of `text` (ranges in order). Neighbouring lines
// are searched together: one search of a stretch costs less than one per
// line. A few rows' values may run on into the next line of a stretch (a
// quoted or tagged value), so which lines are searched together is part of
// what they find: a gate judges a whole stretch, never drops a line of it.
QList<Regex::Match> matchesInLines(const LazyRegex& regex, const QString& text, const LineRanges& lines,
                                   bool (*gate)(QStringView searched))
{
    LineRanges merged;
    for (const auto& range : lines) {
        if (!merged.isEmpty() && range.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, range.second);
        else
            merged.append(range);
    }
    QList<Regex::Match> found;
    for (const auto& [start, end] : merged) {
        if (!gate || gate(QStringView(text).mid(start, end - start)))
            found += regex.findAllIn(text, start, end);
    }
    return found;
}

// Matches in the lines holding one of `hints` that `mayHold` (if any) accepts,
// in the stretches searched together that `gate` (if any) lets through,
// each with the line after it when `toNextLine`.
QList<Regex::Match> hintedLineMatches(const LazyRegex& regex, const QString& text, const std::vector<int>& hints,
                                      const std::vector<LineRanges>& hinted, bool (*mayHold)(QStringView line),
                                      bool toNextLine, bool (*gate)(QStringView searched))
{
    LineRanges lines;
    for (int hint : hints)
        lines += hinted[hint];
    std::sort(lines.begin(), lines.end());
    if (mayHold) {
        lines.removeIf([&text, mayHold](const std::pair<qsizetype, qsizetype>& line) {
            return !mayHold(QStringView(text).mid(line.first, line.second - line.first));
        });
    }
    if (toNextLine) {
        for (auto& line : lines) {
            if (line.second < text.size()) {
                const qsizetype next = text.indexOf(u'\n', line.second + 1);
                line.second = next < 0 ? text.size() : next;
            }
        }
    }
    return matchesInLines(regex, text, lines, gate);
}

// Matches of a row whose matches are the run of name units holding one of
// its hints and a sign (see Pattern::fromHintRun), in the lines holding a
// hint. On an ASCII line only the beginnings of such runs are tried; on
// another, the whole line.
QList<Regex::Match> hintedRunMatches(const LazyRegex& regex, const QString& text, const QStringList& hints,
                                     const std::vector<int>& ids, const std::vector<LineRanges>& hinted,
                                     bool (*gate)(QStringView searched))
{
    LineRanges lines;
    for (int id : ids)
        lines += hinted[id];
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    QList<Regex::Match> found;
    Starts starts;
    for (const auto& [start, end] : lines) {
        const QStringView line = QStringView(text).mid(start, end - start);
        if (gate && !gate(line))
            continue;
        const bool wide = std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.unicode() >= 0x80; });
        starts.clear();
        for (qsizetype i = 0; !wide && i < line.size(); ++i) {
            const char16_t c = lowerUnit(line[i].unicode());
            for (const QString& hint : hints) {
                if (c != hint[0].unicode() || !line.mid(i).startsWith(hint, Qt::CaseInsensitive))
                    continue;
                qsizetype from = i;
                while (from > 0 && isNameUnit(line[from - 1].unicode()))
                    --from;
                qsizetype to = i;
                while (to < line.size() && isNameUnit(line[to].unicode()))
                    ++to;
                if (signFollows(line, to))
                    starts.append(from);
            }
        }
        if (!wide && starts.isEmpty())
            continue;
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        for (Regex::Match& m : allFrom(regex, line.toString(), wide ? nullptr : &starts))
            found.append(shifted(std::move(m), start, text));
    }
    return found;
}

// Matches in the lines `mayHold` accepts.
QList<Regex::Match> acceptedLineMatches(const LazyRegex& regex, const QString& text, bool (*mayHold)(QStringView line),
                                        bool (*gate)(QStringView searched))
{
    LineRanges lines;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (mayHold(QStringView(text).mid(start, end - start)))
            lines.append({start, end});
        start = end + 1;
    }
    return matchesInLines(regex, text, lines, gate);
}

// The lines the lines expression finds, as ranges. Text whose only line
// ends are "\n" is split by hand, which gives the same lines; other line ends
// ("\r\n", the vertical tab, U+2028 ...) are left to the expression, whose
// "^" and "$" honour them in their own ways.
LineRanges lineRanges(const QString& text)
{
    LineRanges lines;
    // One branch-free pass over the units (the compiler can vectorise it):
    // most texts hold no such line end.
    bool vertical = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        vertical |= (char16_t(u - 0x0b) <= 2) | (u == 0x85) | ((u | 1) == 0x2029);
    }
    if (vertical) {
        for (const Regex::Match& m : ex().lines.findAll(text))
            lines.append({m.start, m.end});
        return lines;
    }
    qsizetype start = 0;
    while (true) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        lines.append({start, end});
        if (end == text.size())
            break;
        start = end + 1;
        if (start == text.size())
            break; // no empty line after a final "\n", as with the expression
    }
    return lines;
}

const std::vector<int>& hintsOfRow(size_t row) { return hintTable().rows[row]; }

} // namespace kestrin::Redactor
