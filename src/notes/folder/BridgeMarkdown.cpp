// A walk over the HTML's tags and text; anything the bridge doesn't write
// (a capture's or another program's formatting) keeps its text.
#include "notes/folder/BridgeMarkdown.h"

#include "notes/NoteHTML.h"

#include <QList>

namespace kestrin::folder {

namespace {

// Skips the "<" and an optional "/", so "</DIV>" and "<div class=x>" both give "div". A comment or
// doctype gives an empty name, which matches no branch of the walk.
QString tagName(QStringView tag)
{
    qsizetype i = 1;
    if (i < tag.size() && tag[i] == QLatin1Char('/'))
        ++i;
    qsizetype e = i;
    while (e < tag.size() && tag[e].isLetterOrNumber())
        ++e;
    return tag.mid(i, e - i).toString().toLower();
}

// Gives the value with its entities decoded, or a null string when the name is absent, nothing
// follows the "=" or the opening quote is never closed. An unquoted value runs to the next space
// or ">".
QString attribute(QStringView tag, QLatin1StringView name)
{
    const QString t = tag.toString();
    qsizetype at = t.indexOf(name + QLatin1Char('='), 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    at += name.size() + 1;
    if (at >= t.size())
        return {};
    const QChar quote = t[at];
    if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
        const qsizetype end = t.indexOf(quote, at + 1);
        return end < 0 ? QString() : NoteHTML::decodeEntities(t.mid(at + 1, end - at - 1));
    }
    qsizetype end = at;
    while (end < t.size() && !t[end].isSpace() && t[end] != QLatin1Char('>'))
        ++end;
    return NoteHTML::decodeEntities(t.mid(at, end - at));
}

// Numeric references too: the bridge writes only the named ones, others may.
QString decodeText(QStringView text)
{
    QString s = text.toString();
    if (!s.contains(QLatin1Char('&')))
        return s;
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&') && i + 2 < s.size() && s[i + 1] == QLatin1Char('#')) {
            const qsizetype semi = s.indexOf(QLatin1Char(';'), i);
            // At least one character must stand between "&#" and the semicolon, and the semicolon
            // must be fewer than 12 characters away, so a distant one in ordinary text isn't taken
            // for the end of a reference.
            if (semi > i + 2 && semi - i < 12) {
                const bool hex = s[i + 2] == QLatin1Char('x') || s[i + 2] == QLatin1Char('X');
                bool ok = false;
                const uint code = s.mid(i + (hex ? 3 : 2), semi - i - (hex ? 3 : 2)).toUInt(&ok, hex ? 16 : 10);
                // Zero, surrogates and values past U+10FFFF are no characters to insert; such a
                // reference is copied on as it was written. "&#x41;" passes as 0x41 and gives "A".
                if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                    const char32_t c = code;
                    out += QString::fromUcs4(&c, 1);
                    // The loop's own ++i then steps past the semicolon.
                    i = semi;
                    continue;
                }
            }
        }
        out += s[i];
    }
    return NoteHTML::decodeEntities(out);
}

} // namespace

// Walks the HTML once, collecting text in `line` until a block tag, a br or a line feed in a pre
// ends it. With `headings` false a heading still gets its own line, but no # marks.
QStringList bridgeMarkdownLines(const QString& html, bool headings)
{
    QStringList lines;
    QString line;
    bool open = false;    // a line has begun
    bool content = false; // it holds text (a br alone is an empty line)
    QList<int> lists;     // per open list: -1 bulleted, else the next number
    QString linkAddress;  // of the link being read
    qsizetype linkStart = -1;
    bool pre = false;

    // Does nothing when no line is open, so "</div><div>" ends a line once and leaves no blank one
    // between.
    const auto finish = [&] {
        if (open)
            lines.append(line);
        line.clear();
        open = content = false;
    };
    const auto begin = [&] {
        if (!open) {
            open = true;
            content = false;
        }
    };

    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n;) {
        if (html[i] != QLatin1Char('<')) {
            qsizetype next = html.indexOf(QLatin1Char('<'), i);
            if (next < 0)
                next = n;
            QString text = decodeText(QStringView(html).mid(i, next - i));
            i = next;
            if (!pre) {
                // Line feeds in HTML source are only layout.
                text.replace(QLatin1Char('\r'), QString());
                text.replace(QLatin1Char('\n'), QLatin1Char(' '));
                // White space between block tags must not open a line, or indented HTML would
                // yield blank ones. Inside an open line it is kept as a space between words.
                if (!open && text.trimmed().isEmpty())
                    continue;
            }
            if (pre) {
                // Each line feed ends a line, and the last part stays open: "a\nb" appends "a" and
                // leaves "b" for the next text or tag to continue or finish.
                const QStringList parts = text.split(QLatin1Char('\n'));
                for (qsizetype p = 0; p < parts.size(); ++p) {
                    if (p > 0)
                        finish();
                    begin();
                    line += parts[p];
                    content = true;
                }
                continue;
            }
            begin();
            line += text;
            content = true;
            continue;
        }
        const qsizetype close = html.indexOf(QLatin1Char('>'), i + 1);
        if (close < 0) {
            // A "<" that no ">" follows is no tag, so the rest of the input is kept as text,
            // undecoded.
            begin();
            line += html.mid(i);
            content = true;
            break;
        }
        const QStringView tag = QStringView(html).mid(i, close - i + 1);
        i = close + 1;
        const bool closing = tag.size() > 1 && tag[1] == QLatin1Char('/');
        const QString name = tagName(tag);
        if (name == QLatin1String("div") || name == QLatin1String("p")) {
            finish();
        } else if (name == QLatin1String("br")) {
            // A list item or heading with only its marker is open but without content, so
            // "<li><br>x" gives "- x" rather than a lone marker. "<div>a<br></div>" gives one
            // line, "<div><br></div>" one empty line.
            if (open && content)
                finish(); // a line break inside a line
            else {
                begin();
                content = true; // the empty line this br stands for
            }
        } else if (name.size() == 2 && name[0] == QLatin1Char('h') && name[1] >= QLatin1Char('1')
                   && name[1] <= QLatin1Char('6')) {
            finish();
            if (!closing && headings) {
                begin();
                line = QString(name[1].unicode() - '0', QLatin1Char('#')) + QLatin1Char(' ');
            }
        } else if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            finish();
            if (closing) {
                // A stray closing tag finds the stack empty and is ignored.
                if (!lists.isEmpty())
                    lists.removeLast();
            } else {
                int start = 1;
                if (name == QLatin1String("ol")) {
                    bool ok = false;
                    const int s = attribute(tag, QLatin1StringView("start")).toInt(&ok);
                    if (ok)
                        start = s;
                }
                lists.append(name == QLatin1String("ol") ? start : -1);
            }
        } else if (name == QLatin1String("li")) {
            finish();
            if (!closing) {
                begin();
                // The outermost list has no indent and each nested one adds two spaces. qMax
                // covers an li outside any list, where the size less one would be -1.
                const qsizetype depth = qMax<qsizetype>(0, lists.size() - 1);
                line = QString(depth * 2, QLatin1Char(' '));
                // The counter lives on the stack, so an outer list goes on counting after a nested
                // one closes: start="3" gives "3. ", then "4. ".
                if (!lists.isEmpty() && lists.last() >= 0)
                    line += QString::number(lists.last()++) + QStringLiteral(". ");
                else
                    line += QStringLiteral("- ");
            }
        } else if (name == QLatin1String("a")) {
            if (!closing) {
                begin();
                linkAddress = attribute(tag, QLatin1StringView("href"));
                linkStart = line.size();
            } else if (linkStart >= 0) {
                const QString shown = line.mid(linkStart);
                // A link whose text already amounts to its address stays bare text, as does one
                // without an address; only a differing text is rewritten as [text](address), from
                // linkStart on.
                if (!linkAddress.isEmpty() && NoteHTML::comparableLink(linkAddress) != NoteHTML::comparableLink(shown))
                    line = line.left(linkStart) + QLatin1Char('[') + shown + QStringLiteral("](") + linkAddress
                           + QLatin1Char(')');
                linkStart = -1;
            }
        } else if (name == QLatin1String("pre")) {
            finish();
            pre = !closing;
        }
        // Every other tag keeps only its text.
    }
    // Input may end without a closing tag, so the last open line is added here.
    finish();
    // Lines end where the typed text did: no blank lines at either end.
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    // Blank lines in the middle stay; when all are blank the result is an empty list.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace kestrin::folder
