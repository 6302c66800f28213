// Org mode as Logseq writes and shows it, read line by line: a heading at the
// line's start opens a block, whatever follows up to the next heading is its
// body. What Logseq hides is left out here, so that nothing downstream has to
// know the page was Org.
#include "OrgPage.h"

#include "VaultMarkdown.h"

#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace kestrin::folder {

namespace {

// How far a span of a line is looked for, and how deep emphasis and quotes
// nest: Org's own spans are short, and a page of thousands of unclosed
// markers costs no more than its length.
constexpr qsizetype kReach = 2000;
constexpr int kNesting = 8;
// How many lines a drawer may have.
constexpr qsizetype kDrawerLines = 200;

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Where `what` is in `s` from `from`, within kReach, or -1.
qsizetype findWithin(QStringView s, QStringView what, qsizetype from)
{
    if (from >= s.size())
        return -1;
    const qsizetype at = s.sliced(from, qMin(kReach, s.size() - from)).indexOf(what);
    return at < 0 ? -1 : from + at;
}

bool isDrawerEnd(QStringView t);

// Where the drawer opened at line `i` ends (its ":END:"), or -1.
qsizetype drawerEnd(const QList<QStringView>& lines, qsizetype i, qsizetype limit)
{
    for (qsizetype end = i + 1; end < limit && end - i <= kDrawerLines; ++end)
        if (isDrawerEnd(lines[end].trimmed()))
            return end;
    return -1;
}

// Columns of a line's indentation, a tab to the next multiple of eight as
// Org counts them.
int indentOf(QStringView line)
{
    int column = 0;
    for (const QChar c : line) {
        if (c == u' ')
            ++column;
        else if (c == u'\t')
            column = (column / 8 + 1) * 8;
        else
            break;
    }
    return column;
}

// The line without `columns` of its indentation.
QStringView dedented(QStringView line, int columns)
{
    int column = 0;
    qsizetype k = 0;
    while (k < line.size() && isBlank(line[k]) && column < columns) {
        column = line[k] == u'\t' ? (column / 8 + 1) * 8 : column + 1;
        ++k;
    }
    return line.sliced(k);
}

// A heading's level ("** x" is 2), or 0: only at a line's start.
int headingLevel(QStringView line)
{
    qsizetype k = 0;
    while (k < line.size() && line[k] == u'*')
        ++k;
    return k > 0 && (k == line.size() || isBlank(line[k])) ? int(k) : 0;
}

const QRegularExpression& drawerOpen()
{
    static const QRegularExpression re(QStringLiteral("^:([A-Za-z][\\w-]*):$"));
    return re;
}

bool isDrawerEnd(QStringView t) { return t.compare(QLatin1String(":END:"), Qt::CaseInsensitive) == 0; }

// ":key: value" in a drawer.
const QRegularExpression& drawerProperty()
{
    static const QRegularExpression re(QStringLiteral("^:([^:\\s]+):(?:\\s+(.*))?$"));
    return re;
}

const QRegularExpression& blockBegin()
{
    static const QRegularExpression re(QStringLiteral("^#\\+BEGIN_(\\w+)(?:\\s+(.*))?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& keyword()
{
    static const QRegularExpression re(QStringLiteral("^#\\+(\\w[\\w-]*):(?:\\s+(.*))?$"));
    return re;
}

const QRegularExpression& listItem()
{
    static const QRegularExpression re(QStringLiteral("^([-+*]|\\d+[.)])(?:\\s+(.*))?$"));
    return re;
}

// The properties Logseq keeps in a drawer for itself that the Markdown
// reading doesn't already know to hide.
bool isOwnProperty(const QString& key)
{
    static const QStringList own{QStringLiteral("id"), QStringLiteral("custom_id"), QStringLiteral("updated_at"),
                                 QStringLiteral("created_at")};
    return own.contains(key.toLower());
}

// A key the Markdown reading takes for a property ("key:: value").
bool isPropertyKey(const QString& key)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_./-]*$"));
    return re.match(key).hasMatch();
}

bool isWebAddress(QStringView s)
{
    static const QRegularExpression re(QStringLiteral("^(?:[A-Za-z][A-Za-z0-9+.-]{1,31}://|mailto:|tel:|news:|doi:)"));
    return re.match(s).hasMatch();
}

// Text that Markdown would read as syntax where Org reads letters.
QString escapedText(QStringView s)
{
    static const QString special = QStringLiteral("\\`*_[]<>~=|!#$%^&");
    QString out;
    out.reserve(s.size() + 8);
    for (const QChar c : s) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

// A code span holding `code` exactly.
QString codeSpan(QStringView code)
{
    qsizetype longest = 0;
    for (qsizetype k = 0; k < code.size();) {
        qsizetype e = k;
        while (e < code.size() && code[e] == u'`')
            ++e;
        longest = qMax(longest, e - k);
        k = e == k ? k + 1 : e;
    }
    const QString ticks(longest + 1, u'`');
    const bool pad = code.startsWith(u'`') || code.endsWith(u'`');
    return ticks + (pad ? QStringLiteral(" ") : QString()) + code.toString() + (pad ? QStringLiteral(" ") : QString())
           + ticks;
}

bool emphasisPre(QStringView s, qsizetype i)
{
    return i == 0 || s[i - 1].isSpace() || QStringView(u"-('\"{").contains(s[i - 1]);
}

bool emphasisPost(QStringView s, qsizetype j)
{
    return j + 1 >= s.size() || s[j + 1].isSpace() || QStringView(u"-.,:!?;'\")}[\\").contains(s[j + 1]);
}

// Where the emphasis Org opens with the marker at `i` closes, or -1.
qsizetype emphasisClose(QStringView s, qsizetype i)
{
    if (i + 1 >= s.size() || s[i + 1].isSpace() || !emphasisPre(s, i))
        return -1;
    for (qsizetype j = i + 2; j < qMin(s.size(), i + kReach); ++j)
        if (s[j] == s[i] && !s[j - 1].isSpace() && emphasisPost(s, j))
            return j;
    return -1;
}

QString inlineOrg(QStringView s, bool inTable);

// "[[target][words]]" and "[[target]]".
QString link(QStringView target, QStringView words, bool inTable)
{
    if (target.startsWith(u"((") && target.endsWith(u"))"))
        return words.isEmpty() ? target.toString() : inlineOrg(words, inTable);
    // A heading or target of this page ("*Goals", "#goals"), an id.
    if (target.startsWith(u'*') || target.startsWith(u'#') || target.startsWith(u"id:"))
        return words.isEmpty() ? escapedText(target.sliced(target.startsWith(u"id:") ? 3 : 1))
                               : inlineOrg(words, inTable);
    const QString bar = inTable ? QStringLiteral("\\|") : QStringLiteral("|");
    if (target.startsWith(u"file:")) {
        // Another page of the graph, by its file.
        const QString page = QFileInfo(target.sliced(5).toString()).completeBaseName();
        if (!isPictureName(target.toString()))
            return words.isEmpty() ? QStringLiteral("[[%1]]").arg(page)
                                   : QStringLiteral("[[%1%2%3]]").arg(page, bar, words.toString());
    }
    if (isWebAddress(target) || target.startsWith(u"file:")) {
        QString address = target.toString();
        address.replace(u' ', QLatin1String("%20"))
            .replace(u'<', QLatin1String("%3C"))
            .replace(u'>', QLatin1String("%3E"));
        QString path = target.toString();
        path = path.left(path.indexOf(u'?') < 0 ? path.size() : path.indexOf(u'?'));
        path = path.left(path.indexOf(u'#') < 0 ? path.size() : path.indexOf(u'#'));
        const QString text = words.isEmpty() ? escapedText(target) : inlineOrg(words, inTable);
        return (isPictureName(path) ? QStringLiteral("!") : QString())
               + QStringLiteral("[%1](<%2>)").arg(text, address);
    }
    return words.isEmpty() ? QStringLiteral("[[%1]]").arg(target)
                           : QStringLiteral("[[%1%2%3]]").arg(target, bar, words);
}

// Where a span opened by `open` at `i` is closed by `close`, past it; or -1.
qsizetype spanEnd(QStringView s, qsizetype i, QStringView open, QStringView close)
{
    const qsizetype e = findWithin(s, close, i + open.size());
    return e < 0 ? -1 : e + close.size();
}

// Org's inline syntax as Markdown's: links, emphasis, code; what Logseq reads
// alike in both (macros, block references, page references, code spans,
// math, hiccup) kept as it is.
QString inlineOrg(QStringView s, bool inTable)
{
    if (s.startsWith(u"[:"))
        return s.toString(); // hiccup
    static thread_local int nesting = 0;
    if (nesting >= kNesting)
        return escapedText(s);
    ++nesting;
    const auto unnest = qScopeGuard([] { --nesting; });
    static const QRegularExpression address(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]{1,31}://\\S+"));
    static const QRegularExpression footnote(QStringLiteral("^\\[fn:([\\w-]+)\\]"));
    QString out;
    out.reserve(s.size() + 16);
    for (qsizetype i = 0; i < s.size();) {
        const QStringView rest = s.sliced(i);
        const QChar c = s[i];
        if (rest.startsWith(u"[[")) {
            const qsizetype close = findWithin(s, u"]]", i + 2);
            if (close > 0) {
                const QStringView inner = s.sliced(i + 2, close - i - 2);
                const qsizetype mid = inner.indexOf(u"][");
                out +=
                    link(mid < 0 ? inner : inner.first(mid), mid < 0 ? QStringView() : inner.sliced(mid + 2), inTable);
                i = close + 2;
                // Logseq's size of a picture: "{:height 53, :width 42}".
                if (s.sliced(i).startsWith(u"{:")) {
                    const qsizetype brace = s.indexOf(u'}', i);
                    if (brace > 0)
                        i = brace + 1;
                }
                continue;
            }
        }
        if (const QRegularExpressionMatch m = footnote.match(rest); m.hasMatch()) {
            out += QStringLiteral("[^%1]").arg(m.captured(1));
            i += m.capturedLength();
            continue;
        }
        qsizetype verbatim = -1;
        if (rest.startsWith(u"{{"))
            verbatim = spanEnd(s, i, u"{{", u"}}");
        else if (rest.startsWith(u"(("))
            verbatim = spanEnd(s, i, u"((", u"))");
        else if (c == u'`' || c == u'$') {
            qsizetype run = i;
            while (run < s.size() && s[run] == c)
                ++run;
            const QString fence(run - i, c);
            const qsizetype e = findWithin(s, fence, run);
            if (e > run)
                verbatim = e + fence.size();
        } else if ((i == 0 || !s[i - 1].isLetterOrNumber()) && c.isLetter()) {
            if (const QRegularExpressionMatch m = address.match(rest); m.hasMatch())
                verbatim = i + m.capturedLength();
        }
        if (verbatim > i) {
            out += s.sliced(i, verbatim - i);
            i = verbatim;
            continue;
        }
        if (c == u'\\' && i + 1 < s.size()) {
            out += s.sliced(i, 2);
            i += 2;
            continue;
        }
        if (rest.startsWith(u"^^")) {
            const qsizetype close = findWithin(s, u"^^", i + 2);
            if (close > i + 2) {
                out += QStringLiteral("==") + inlineOrg(s.sliced(i + 2, close - i - 2), inTable) + QStringLiteral("==");
                i = close + 2;
                continue;
            }
        }
        if (QStringView(u"*/_+=~").contains(c)) {
            if (const qsizetype close = emphasisClose(s, i); close > 0) {
                const QStringView inner = s.sliced(i + 1, close - i - 1);
                switch (c.unicode()) {
                case u'=':
                case u'~': out += codeSpan(inner); break;
                case u'*': out += QStringLiteral("**") + inlineOrg(inner, inTable) + QStringLiteral("**"); break;
                // "_" for italics: "*/x/*" is then bold around italic, as Org nests it.
                case u'/': out += QStringLiteral("_") + inlineOrg(inner, inTable) + QStringLiteral("_"); break;
                case u'+': out += QStringLiteral("~~") + inlineOrg(inner, inTable) + QStringLiteral("~~"); break;
                default: out += inlineOrg(inner, inTable); break; // underline: Markdown has none
                }
                i = close + 1;
                continue;
            }
        }
        // Org's letters that Markdown would take for syntax.
        const bool inWord = i > 0 && i + 1 < s.size() && s[i - 1].isLetterOrNumber() && s[i + 1].isLetterOrNumber();
        if (c == u'*' || c == u'~' || (c == u'_' && !inWord) || (c == u'=' && rest.startsWith(u"==")))
            out += u'\\';
        out += c;
        ++i;
    }
    return out;
}

// A line of text whose start Markdown would read as a block of its own
// ("1. " in a heading, "> ", "# ", a setext underline) kept as text.
QString asParagraph(QString line)
{
    static const QRegularExpression starts(
        QStringLiteral("^(?:#{1,6}(?:\\s|$)|>|[-+](?:\\s|$)|=+\\s*$|-+\\s*$|```|~~~)"));
    static const QRegularExpression ordered(QStringLiteral("^\\d{1,9}([.)])(?:\\s|$)"));
    if (starts.match(line).hasMatch())
        return u'\\' + line;
    if (const QRegularExpressionMatch m = ordered.match(line); m.hasMatch())
        line.insert(m.capturedStart(1), u'\\');
    return line;
}

class Writer {
public:
    QStringList out;
    qsizetype emptyBullet = -1; // a heading's line without words yet
    int nesting = 0;            // quotes around these lines

    void blank()
    {
        if (!out.isEmpty() && !out.last().isEmpty())
            out.append(QString());
    }

    void heading(int depth, QStringView text, QList<QStringView> body)
    {
        static const QRegularExpression tags(QStringLiteral("\\s+:([\\w@#%:]+):\\s*$"));
        QString words = text.trimmed().toString();
        // A drawer written on the heading's own line.
        if (drawerOpen().match(words).hasMatch()) {
            body.prepend(text.trimmed());
            words.clear();
        }
        QStringList tagged;
        if (const QRegularExpressionMatch m = tags.match(words); m.hasMatch()) {
            for (const QString& tag : m.captured(1).split(u':', Qt::SkipEmptyParts))
                tagged.append(u'#' + tag);
            words.truncate(m.capturedStart());
        }
        QString shown = asParagraph(inlineOrg(words, false));
        if (!tagged.isEmpty())
            shown += (shown.isEmpty() ? QString() : QStringLiteral(" ")) + tagged.join(u' ');
        const QString lead(depth, u'\t');
        out.append(lead + QStringLiteral("- ") + shown);
        // A heading without words shows its first line of text as its own.
        emptyBullet = shown.isEmpty() ? out.size() - 1 : -1;
        text_(body, lead + QStringLiteral("  "), true);
        emptyBullet = -1;
    }

    // Lines of a block's body, each after `lead`. A drawer of properties is
    // read only where it opens the body.
    void text_(const QList<QStringView>& lines, const QString& lead, bool properties)
    {
        // The text's own indentation, a drawer's aside (Logseq writes them
        // at the line's start under an indented heading).
        int base = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (drawerOpen().match(lines[i].trimmed()).hasMatch()) {
                if (const qsizetype end = drawerEnd(lines, i, lines.size()); end > 0) {
                    i = end;
                    continue;
                }
            }
            if (!lines[i].trimmed().isEmpty())
                base = base < 0 ? indentOf(lines[i]) : qMin(base, indentOf(lines[i]));
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QStringView line = lines[i];
            const QStringView t = line.trimmed();
            if (t.isEmpty()) {
                blank();
                continue;
            }
            const bool first = properties;
            properties = false;
            const qsizetype bullet = std::exchange(emptyBullet, -1);
            const QString at = lead + QString(indentOf(line) - base, u' ');
            if (const QRegularExpressionMatch m = drawerOpen().match(t); m.hasMatch()) {
                if (const qsizetype end = drawerEnd(lines, i, lines.size()); end > 0) {
                    if (first && m.captured(1).compare(QLatin1String("PROPERTIES"), Qt::CaseInsensitive) == 0)
                        for (qsizetype k = i + 1; k < end; ++k)
                            property(lines[k].trimmed(), lead);
                    i = end;
                    emptyBullet = bullet;
                    continue;
                }
            }
            if (const QRegularExpressionMatch m = blockBegin().match(t); m.hasMatch() && nesting < kNesting) {
                const QString kind = m.captured(1).toUpper();
                qsizetype end = i + 1;
                while (end < lines.size()
                       && lines[end].trimmed().compare(QStringLiteral("#+END_") + kind, Qt::CaseInsensitive) != 0)
                    ++end;
                const QList<QStringView> inner = lines.mid(i + 1, end - i - 1);
                i = end;
                if (kind == QLatin1String("SRC") || kind == QLatin1String("EXAMPLE") || kind == QLatin1String("EXPORT"))
                    fence(inner, at, kind == QLatin1String("SRC") ? m.captured(2).section(u' ', 0, 0) : QString());
                else if (kind == QLatin1String("QUERY"))
                    verbatim(inner, at, QStringLiteral("#+BEGIN_QUERY"), QStringLiteral("#+END_QUERY"));
                else if (kind != QLatin1String("COMMENT")) {
                    // A quote, a verse, a note or a tip: a quote of its
                    // text, lists and code in it kept.
                    Writer quoted;
                    quoted.nesting = nesting + 1;
                    quoted.text_(inner, QString(), false);
                    while (!quoted.out.isEmpty() && quoted.out.last().isEmpty())
                        quoted.out.removeLast();
                    blank();
                    for (const QString& q : std::as_const(quoted.out))
                        if (!q.isEmpty() || out.isEmpty() || !out.last().endsWith(u'>'))
                            out.append(at + (q.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + q));
                    blank();
                }
                continue;
            }
            // Settings, captions and comments: not shown.
            if (t.startsWith(u"#+") || t == u"#" || t.startsWith(u"# "))
                continue;
            if (t.startsWith(u"$$")) {
                qsizetype end = i;
                if (t.size() < 4 || !t.endsWith(u"$$"))
                    for (end = i + 1; end < lines.size() && !lines[end].trimmed().endsWith(u"$$");)
                        ++end;
                for (qsizetype k = i; k <= end && k < lines.size(); ++k)
                    out.append(at + lines[k].trimmed().toString());
                i = end;
                continue;
            }
            if (t.startsWith(u'|')) {
                qsizetype end = i;
                while (end + 1 < lines.size() && lines[end + 1].trimmed().startsWith(u'|'))
                    ++end;
                table(lines.mid(i, end - i + 1), at);
                i = end;
                continue;
            }
            if (t == u":" || t.startsWith(u": ")) {
                // Fixed-width lines.
                QList<QStringView> fixed;
                for (; i < lines.size() && (lines[i].trimmed() == u":" || lines[i].trimmed().startsWith(u": ")); ++i)
                    fixed.append(lines[i].trimmed().sliced(qMin<qsizetype>(2, lines[i].trimmed().size())));
                --i;
                fence(fixed, at, {});
                continue;
            }
            if (t.size() >= 5 && t.count(u'-') == t.size()) {
                blank();
                out.append(at + QStringLiteral("---"));
                blank();
                continue;
            }
            if (t.startsWith(u"SCHEDULED:") || t.startsWith(u"DEADLINE:") || t.startsWith(u"CLOSED:")) {
                out.append(at + t.toString());
                continue;
            }
            static const QRegularExpression definition(QStringLiteral("^\\[fn:([\\w-]+)\\]\\s+(.*)$"));
            if (const QRegularExpressionMatch m = definition.match(t); m.hasMatch()) {
                out.append(at + QStringLiteral("[^%1]: ").arg(m.captured(1)) + inlineOrg(m.captured(2), false));
                continue;
            }
            if (const QRegularExpressionMatch m = listItem().match(t); m.hasMatch()) {
                const QString marker =
                    m.captured(1).front().isDigit() ? m.captured(1).chopped(1) + u'.' : QStringLiteral("-");
                QString rest = m.captured(2);
                static const QRegularExpression box(QStringLiteral("^\\[([ xX-])\\]\\s+"));
                QString check;
                if (const QRegularExpressionMatch b = box.match(rest); b.hasMatch()) {
                    check = b.captured(1) == u" " ? QStringLiteral("[ ] ") : QStringLiteral("[x] ");
                    rest = rest.mid(b.capturedLength());
                }
                // "- term :: description"
                static const QRegularExpression term(QStringLiteral("^(.+?)\\s::(?:\\s+|$)"));
                QString shown;
                if (const QRegularExpressionMatch d = term.match(rest); d.hasMatch())
                    shown = QStringLiteral("**%1**: ").arg(inlineOrg(d.captured(1), false))
                            + inlineOrg(QStringView(rest).sliced(d.capturedLength()), false);
                else
                    shown = inlineOrg(rest, false);
                if (bullet >= 0)
                    out[bullet] += asParagraph(m.captured(1) + u' ' + check + shown);
                else
                    out.append(at + marker + u' ' + check + shown);
                continue;
            }
            if (bullet >= 0)
                out[bullet] += asParagraph(inlineOrg(t, false));
            else
                out.append(at + asParagraph(inlineOrg(t, false)));
        }
    }

    // ":key: value" of a block's drawer, as Logseq's "key:: value".
    void property(QStringView line, const QString& lead)
    {
        const QRegularExpressionMatch m = drawerProperty().match(line);
        if (!m.hasMatch())
            return;
        const QString key = m.captured(1);
        if (isOwnProperty(key) || !isPropertyKey(key))
            return;
        out.append(lead + key.toLower() + QStringLiteral(":: ") + m.captured(2).trimmed());
    }

    // A code block's lines, fenced; "," before "*" and "#+" is Org's escape.
    void fence(const QList<QStringView>& lines, const QString& at, const QString& language)
    {
        int base = -1;
        qsizetype ticks = 2;
        for (const QStringView line : lines) {
            if (!line.trimmed().isEmpty())
                base = base < 0 ? indentOf(line) : qMin(base, indentOf(line));
            for (qsizetype k = 0, run = 0; k < line.size(); ++k) {
                run = line[k] == u'`' ? run + 1 : 0;
                ticks = qMax(ticks, run);
            }
        }
        const QString marks(ticks + 1, u'`');
        blank();
        out.append(at + marks + language);
        for (const QStringView line : lines) {
            QString code = dedented(line, qMax(base, 0)).toString();
            const qsizetype k = code.size() - code.trimmed().size() == 0 ? 0 : indentOf(code);
            if (code.mid(k).startsWith(QLatin1String(",*")) || code.mid(k).startsWith(QLatin1String(",#+")))
                code.remove(k, 1);
            out.append(code.trimmed().isEmpty() ? QString() : at + code);
        }
        out.append(at + marks);
        blank();
    }

    void verbatim(const QList<QStringView>& lines, const QString& at, const QString& begin, const QString& end)
    {
        int base = -1;
        for (const QStringView line : lines)
            if (!line.trimmed().isEmpty())
                base = base < 0 ? indentOf(line) : qMin(base, indentOf(line));
        out.append(at + begin);
        for (const QStringView line : lines)
            out.append(line.trimmed().isEmpty() ? QString() : at + dedented(line, qMax(base, 0)).toString());
        out.append(at + end);
    }

    // An Org table: its first row the header, its first divider under it,
    // any other divider left out ("+" joins Org's cells).
    void table(const QList<QStringView>& rows, const QString& at)
    {
        static const QRegularExpression divider(QStringLiteral("^\\|[-+:| ]*-[-+:| ]*\\|?$"));
        QList<QStringList> cells;
        for (const QStringView row : rows) {
            const QString t = row.trimmed().toString();
            if (divider.match(t).hasMatch())
                continue;
            QString inner = t.mid(1);
            if (inner.endsWith(u'|'))
                inner.chop(1);
            QStringList shown;
            for (const QString& cell : inner.split(u'|'))
                shown.append(inlineOrg(cell.trimmed(), true));
            cells.append(shown);
        }
        if (cells.isEmpty())
            return;
        qsizetype columns = 0;
        for (const QStringList& row : cells)
            columns = qMax(columns, row.size());
        blank();
        for (qsizetype r = 0; r < cells.size(); ++r) {
            QStringList row = cells[r];
            while (row.size() < columns)
                row.append(QString());
            out.append(at + QStringLiteral("| ") + row.join(QLatin1String(" | ")) + QStringLiteral(" |"));
            if (r == 0)
                out.append(at + u'|' + QString(QStringLiteral("---|")).repeated(columns));
        }
        blank();
    }
};

} // namespace

QString orgAsLogseqMarkdown(const QString& org)
{
    QList<QStringView> lines;
    for (QStringView line : QStringView(org).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines.append(line);
    }
    qsizetype first = 0;
    while (first < lines.size() && headingLevel(lines[first]) == 0)
        ++first;

    // What opens the page: its settings ("#+TITLE: x") and property drawer
    // are its properties, never shown; the rest a first block.
    QString title;
    QList<QStringView> opening;
    for (qsizetype i = 0; i < first; ++i) {
        const QStringView t = lines[i].trimmed();
        if (const QRegularExpressionMatch m = keyword().match(t); m.hasMatch() && !blockBegin().match(t).hasMatch()) {
            if (title.isEmpty() && m.captured(1).compare(QLatin1String("title"), Qt::CaseInsensitive) == 0)
                title = m.captured(2).trimmed();
            continue;
        }
        if (drawerOpen().match(t).hasMatch()) {
            if (const qsizetype end = drawerEnd(lines, i, first); end > 0) {
                for (qsizetype k = i + 1; k < end; ++k) {
                    const QRegularExpressionMatch p = drawerProperty().match(lines[k].trimmed());
                    if (p.hasMatch() && title.isEmpty()
                        && p.captured(1).compare(QLatin1String("title"), Qt::CaseInsensitive) == 0)
                        title = p.captured(2).trimmed();
                }
                i = end;
                continue;
            }
        }
        opening.append(lines[i]);
    }

    Writer w;
    if (!title.isEmpty()) {
        w.out.append(QStringLiteral("title:: ") + title);
        w.blank();
    }
    if (std::any_of(opening.begin(), opening.end(), [](QStringView l) { return !l.trimmed().isEmpty(); }))
        w.heading(0, {}, opening);

    // A heading nests under the nearest one above it of a lower level.
    QList<int> levels;
    for (qsizetype i = first; i < lines.size();) {
        const int level = headingLevel(lines[i]);
        qsizetype end = i + 1;
        while (end < lines.size() && headingLevel(lines[end]) == 0)
            ++end;
        while (!levels.isEmpty() && levels.last() >= level)
            levels.removeLast();
        const int depth = int(levels.size());
        levels.append(level);
        w.heading(depth, lines[i].sliced(level), lines.mid(i + 1, end - i - 1));
        i = end;
    }
    while (!w.out.isEmpty() && w.out.last().isEmpty())
        w.out.removeLast();
    return w.out.join(u'\n') + u'\n';
}

} // namespace kestrin::folder
