/*
 * Turns a note's HTML into the narrower rich text the pane draws, and resolves the links, pictures
 * and sounds a note names. richText runs three steps in order: tokenize splits the HTML into a
 * flat list, dropTitle cuts a leading block that repeats the title, and a Writer walks the rest,
 * writing fresh markup in the given style's sizes and colours. Source tags are not copied through:
 * the Writer chooses its own output for elements it knows and shows others by their text. Its
 * stack of open elements holds the closing markup still owed and the state that inner elements ask
 * about. Local file names go through pictureFile, which gives back a path only when it lies inside
 * the notes folder.
 */
#include "app/note/NoteReading.h"

#include "text/HtmlEntities.h"
#include "notes/LinkFinder.h"
#include "notes/NoteNames.h"
#include "notes/web/LinkOpening.h"
#include "notes/web/LinkedText.h"
#include "app/theme/Theme.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <vector>

namespace kestrin {

namespace {

// --- reading the HTML ------------------------------------------------------------

struct Token {
    // Text tokens leave the name empty, so a search by element name passes over them.
    enum Kind { text, open, close } kind = text;
    QString name; // lower case
    // Entities are already decoded here, so the Writer has to escape the text again on output;
    // otherwise an escaped "<" in the note would turn into markup.
    QString data; // the decoded text
    // Keys are lower case and values are decoded. An attribute written without a value is present
    // with an empty string, so test for it with contains rather than by its value.
    QHash<QString, QString> attrs;
    // Set by a slash among the attributes. Such a tag opens nothing: matchingClose does not count
    // it and the Writer keeps no stack entry for it.
    bool selfClosing = false;
};

// The colon keeps a prefixed name such as o:p in one piece, instead of ending the name at "o".
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':'; }

using text::decodeEntities;

// A forgiving reader: what isn't a tag is text, and a tag that never closes
// is text too.
std::vector<Token> tokenize(const QString& html)
{
    std::vector<Token> out;
    QString text;
    // Runs just before a tag is stored and once at the end, so neighbouring text, including any
    // "<" that began no tag, is decoded as one run. A comment in the middle does not split the run
    // either.
    auto flush = [&] {
        if (!text.isEmpty())
            out.push_back(Token{Token::text, {}, decodeEntities(text), {}, false});
        text.clear();
    };
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html[i];
        if (c != u'<') {
            text += c;
            ++i;
            continue;
        }
        // Comments leave no token. One that is never ended swallows the rest of the input, unlike
        // an unended tag, which is kept as text.
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        // Doctypes and processing instructions are skipped up to the next ">", or to the end of
        // the input without one.
        if (i + 1 < n && (html[i + 1] == u'!' || html[i + 1] == u'?')) {
            const qsizetype end = html.indexOf(u'>', i);
            i = end < 0 ? n : end + 1;
            continue;
        }
        const bool closing = i + 1 < n && html[i + 1] == u'/';
        qsizetype j = i + (closing ? 2 : 1);
        // A tag name has to start with a letter. In "a < b" the sign is followed by a space, so
        // that one character joins the text and reading goes on right after it.
        if (j >= n || !html[j].isLetter()) {
            text += c;
            ++i;
            continue;
        }
        const qsizetype nameStart = j;
        while (j < n && isNameChar(html[j]))
            ++j;
        Token tag{closing ? Token::close : Token::open, html.mid(nameStart, j - nameStart).toLower(), {}, {}, false};
        // Attributes, up to the closing ">".
        bool ended = false;
        while (j < n) {
            while (j < n && html[j].isSpace())
                ++j;
            if (j >= n)
                break;
            if (html[j] == u'>') {
                ended = true;
                ++j;
                break;
            }
            // Only the slash is consumed, and the loop goes on looking for the ">", so attributes
            // after a slash are still read.
            if (html[j] == u'/') {
                tag.selfClosing = true;
                ++j;
                continue;
            }
            const qsizetype a = j;
            while (j < n && !html[j].isSpace() && html[j] != u'=' && html[j] != u'>' && html[j] != u'/')
                ++j;
            const QString attr = html.mid(a, j - a).toLower();
            QString value;
            while (j < n && html[j].isSpace())
                ++j;
            if (j < n && html[j] == u'=') {
                ++j;
                while (j < n && html[j].isSpace())
                    ++j;
                if (j < n && (html[j] == u'"' || html[j] == u'\'')) {
                    const QChar quote = html[j];
                    const qsizetype end = html.indexOf(quote, j + 1);
                    // A quote that never ends leaves the tag loop with ended still false, so the
                    // tag is given up below and its "<" becomes text.
                    if (end < 0) {
                        j = n;
                        break;
                    }
                    value = decodeEntities(QStringView(html).mid(j + 1, end - j - 1));
                    j = end + 1;
                } else {
                    // An unquoted value runs to a space or ">", and a slash does not end it, so
                    // href=a/b keeps its whole value.
                    const qsizetype v = j;
                    while (j < n && !html[j].isSpace() && html[j] != u'>')
                        ++j;
                    value = decodeEntities(QStringView(html).mid(v, j - v));
                }
            }
            // The first of two attributes with the same name wins.
            if (!attr.isEmpty() && !tag.attrs.contains(attr))
                tag.attrs.insert(attr, value);
            if (a == j) // a stray character
                ++j;
        }
        // Only the "<" is taken as text and i moves by one, so the characters after it are read
        // afresh and a complete tag further on is still found. The half-read tag is dropped with
        // its attributes.
        if (!ended) {
            text += c;
            ++i;
            continue;
        }
        // The pending text has to go out before the tag, or the tokens would be out of document
        // order.
        flush();
        out.push_back(std::move(tag));
        i = j;
    }
    flush();
    return out;
}

// Compares whole class names and minds their case, so an element of class "callout-title" does not
// pass for a "callout".
bool hasClass(const Token& t, QLatin1String name)
{
    const QStringList classes = t.attrs.value(QStringLiteral("class")).split(u' ', Qt::SkipEmptyParts);
    return classes.contains(name);
}

// Elements that have no closing tag. The Writer must not put them on its stack, since no close
// would come to take them off.
bool isVoid(const QString& name)
{
    static const QStringList names{"br", "hr", "img", "input", "meta", "link", "col", "wbr", "source", "area", "base"};
    return names.contains(name);
}

// Elements whose content is never shown.
bool isHidden(const QString& name)
{
    static const QStringList names{"script", "style",    "head",     "title",  "template", "iframe", "object", "svg",
                                   "math",   "noscript", "textarea", "select", "video",    "audio",  "canvas"};
    return names.contains(name);
}

// Asked by dropTitle to recognise a title block and the empty blocks after it. The Writer has its
// own tests, so a name added here does not change how the element is drawn.
bool isBlock(const QString& name)
{
    static const QStringList names{"p",  "div", "h1",         "h2", "h3", "h4",   "h5",
                                   "h6", "pre", "blockquote", "ul", "ol", "table"};
    return names.contains(name);
}

// The plain text of tokens [from, to).
QString textOf(const std::vector<Token>& tokens, size_t from, size_t to)
{
    QString out;
    for (size_t k = from; k < to; ++k)
        if (tokens[k].kind == Token::text)
            out += tokens[k].data;
    return out;
}

// The index of the token that closes the element opened at `at`, else the end.
size_t matchingClose(const std::vector<Token>& tokens, size_t at)
{
    // Counts only elements of the same name. For a div holding another div the depth goes 1, 2, 1,
    // 0, and the second close is the match. Other elements left open in between do not disturb the
    // count.
    int depth = 0;
    for (size_t k = at; k < tokens.size(); ++k) {
        if (tokens[k].name != tokens[at].name)
            continue;
        if (tokens[k].kind == Token::open && !tokens[k].selfClosing)
            ++depth;
        else if (tokens[k].kind == Token::close && --depth == 0)
            return k;
    }
    // Callers must test for this value before using it as an index. The Writer lets it end its
    // loop instead.
    return tokens.size();
}

// True for an empty string as well.
bool blank(const QString& s)
{
    for (const QChar c : s)
        if (!c.isSpace())
            return false;
    return true;
}

// Whether the list opened at `at` holds only tasks (each item starts with its
// box): such a list is drawn as indented lines with their boxes and no
// bullets, as the text view draws a bullet before every list item.
bool onlyTasks(const std::vector<Token>& tokens, size_t at)
{
    const size_t end = matchingClose(tokens, at);
    int depth = 0; // lists inside this one
    int items = 0;
    for (size_t k = at + 1; k < end; ++k) {
        const Token& t = tokens[k];
        // The depth is updated before the item test, so items of a nested list are left out. That
        // list is judged separately when the Writer reaches it.
        if ((t.name == QLatin1String("ul") || t.name == QLatin1String("ol")) && !t.selfClosing)
            depth += t.kind == Token::open ? 1 : t.kind == Token::close ? -1 : 0;
        if (depth != 0 || t.kind != Token::open || t.name != QLatin1String("li"))
            continue;
        ++items;
        // Blank text, such as a line break in the source, may stand between the item and its box.
        // Any other token there, even a paragraph wrapped round the box, makes the item an
        // ordinary one.
        size_t next = k + 1;
        while (next < end && tokens[next].kind == Token::text && blank(tokens[next].data))
            ++next;
        const bool box =
            next < end && tokens[next].kind == Token::open && tokens[next].name == QLatin1String("input")
            && tokens[next].attrs.value(QStringLiteral("type")).compare(QLatin1String("checkbox"), Qt::CaseInsensitive)
                   == 0;
        // One item without a box settles it: a mixed list keeps its bullets, and its boxes are
        // drawn after them.
        if (!box)
            return false;
    }
    // A list with no items is not a task list.
    return items > 0;
}

// The body without its first block when that block is the title (the title
// is drawn above it), and without the empty lines that follow it.
void dropTitle(std::vector<Token>& tokens, const QString& title)
{
    // k ends on the first token that is not blank text. If that is words or an inline element,
    // nothing is dropped.
    size_t k = 0;
    while (k < tokens.size() && tokens[k].kind == Token::text && blank(tokens[k].data))
        ++k;
    if (k >= tokens.size() || tokens[k].kind != Token::open || !isBlock(tokens[k].name)
        || tokens[k].name == QLatin1String("ul") || tokens[k].name == QLatin1String("ol")
        || tokens[k].name == QLatin1String("table"))
        return;
    // Comparing simplified text ignores line breaks and repeated spaces, so "My  note" still
    // matches "My note", though case has to agree. The check for a blank title matters because an
    // empty first block would otherwise match it and be removed.
    const size_t end = matchingClose(tokens, k);
    if (end >= tokens.size() || textOf(tokens, k, end).simplified() != title.simplified() || title.trimmed().isEmpty())
        return;
    size_t next = end + 1;
    // Empty blocks after it (the notes store's "<div><br></div>").
    for (;;) {
        size_t m = next;
        while (m < tokens.size() && tokens[m].kind == Token::text && blank(tokens[m].data))
            ++m;
        if (m >= tokens.size() || tokens[m].kind != Token::open || !isBlock(tokens[m].name))
            break;
        const size_t close = matchingClose(tokens, m);
        if (close >= tokens.size() || !blank(textOf(tokens, m, close)))
            break;
        // A block can have no words and still show something, such as a picture. Only text and
        // breaks are let through, so a block holding a picture ends the loop and stays.
        bool onlyBreaks = true;
        for (size_t q = m + 1; q < close; ++q)
            if (tokens[q].kind != Token::text && tokens[q].name != QLatin1String("br"))
                onlyBreaks = false;
        if (!onlyBreaks)
            break;
        // Moves on only once the whole block has passed, so when a later one fails, it and the
        // blank text before it are kept.
        next = close + 1;
    }
    // Everything from the start goes, including blank text ahead of the title. Token indexes taken
    // before this call no longer hold afterwards.
    tokens.erase(tokens.begin(), tokens.begin() + qsizetype(next));
}

// The language a code block opened at `at` names ("<pre><code
// class=\"language-python\">"), empty for none.
QString languageOf(const std::vector<Token>& tokens, size_t at)
{
    // Only a code element that comes first in the block, apart from blank text, is asked for its
    // language.
    size_t k = at + 1;
    while (k < tokens.size() && tokens[k].kind == Token::text && blank(tokens[k].data))
        ++k;
    if (k >= tokens.size() || tokens[k].kind != Token::open || tokens[k].name != QLatin1String("code"))
        return QString();
    const QStringList classes = tokens[k].attrs.value(QStringLiteral("class")).split(u' ', Qt::SkipEmptyParts);
    // The prefix is 9 characters long, so "language-python" gives "python", while a bare
    // "language-" is passed over. A name is cut at 40 characters, as it is printed above the code.
    for (const QString& c : classes)
        if (c.startsWith(QLatin1String("language-")) && c.size() > 9)
            return c.mid(9).left(40);
    return QString();
}

// --- writing the rich text -------------------------------------------------------

QString attr(const QString& s) { return s.toHtmlEscaped(); }

// A colour as the rich text reads it (opaque: Qt's rich text ignores alpha
// in some places and not in others).
QString css(const QColor& c) { return c.name(QColor::HexRgb); }

// Writes one token list as rich text. An instance serves a single write, because the output and
// the callout count are not reset. Source elements are tracked by their own names while the output
// may use others, so the closing markup is stored at opening time rather than worked out from the
// closing tag.
class Writer {
public:
    // Both arguments are kept by reference and have to outlive the writer.
    Writer(const NoteReading::Style& style, const NoteReading::Place& place) : style_(style), place_(place) {}

    QString write(const std::vector<Token>& tokens)
    {
        for (size_t k = 0; k < tokens.size(); ++k) {
            const Token& t = tokens[k];
            if (t.kind == Token::text) {
                writeText(t.data);
            } else if (t.kind == Token::open) {
                if (isHidden(t.name) && !t.selfClosing) {
                    // Lands on the closing tag, which the loop's own step then passes. If the
                    // element is never closed, this is the end of the list and nothing after it is
                    // shown.
                    k = matchingClose(tokens, k);
                    continue;
                }
                // Worked out here because open sees a single token, while this answer and the code
                // language need the tokens that follow. It is set afresh for every element opened,
                // so it cannot linger past the list it describes.
                taskList_ = t.name == QLatin1String("ul") && onlyTasks(tokens, k);
                if (t.name == QLatin1String("pre"))
                    codeLanguage_ = languageOf(tokens, k);
                open(t);
            } else {
                close(t.name);
            }
        }
        // Elements the note left open are closed innermost first, so the output stays balanced.
        while (!stack_.empty())
            close(stack_.back().name);
        return out_;
    }

private:
    // One entry for each source element still open, whether or not it wrote any markup.
    struct Open {
        // The source name, which a closing tag is matched against. A task list is kept as "ul"
        // although it is written as a div.
        QString name;
        QString closing;    // what closes it in the output
        bool tasks = false; // a list of only tasks, drawn without bullets
        // A callout: its look, and its fold ("-" shut, "+" open, else none) and number.
        NoteReading::Style::Callout callout{};
        QChar fold;
        // Counted from 1 for callouts; 0 marks every other element, and callout() relies on that.
        int number = 0;
    };

    // The innermost open callout, else null.
    const Open* callout() const
    {
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
            if (it->number > 0)
                return &*it;
        return nullptr;
    }

    QString symbol(const QString& name, const QColor& colour) const
    {
        const int size = qRound(style_.pointSize * 1.05);
        // All three values go in with one arg call. The encoded colour starts with "%23", which a
        // further arg call on the result could take for a place marker.
        return QStringLiteral("<img src=\"image://symbol/%1?color=%2\" width=\"%3\" height=\"%3\" "
                              "style=\"vertical-align: middle;\"/>")
            .arg(attr(name), attr(QString::fromLatin1(QUrl::toPercentEncoding(css(colour)))), QString::number(size));
    }

    // A callout's title: its symbol and words in its colour; a foldable one's
    // a link that folds it, with a chevron for its state.
    void openCalloutTitle(const QString& n, const QString& tag)
    {
        // Null when the title stands outside any callout; it is then drawn in the accent colour,
        // with no symbol and no fold.
        const Open* c = callout();
        const NoteReading::Style::Callout look =
            c ? c->callout : NoteReading::Style::Callout{{}, style_.accentText, {}};
        QString opening = QStringLiteral("<%1 style=\"margin-top: 0px; margin-bottom: %2px;\">")
                              .arg(tag)
                              .arg(qRound(style_.pointSize * 0.4));
        // The closing string is built from the inside out: the span first, then the chevrons and
        // the link, then the block. It has to mirror the order in which opening grows.
        QString closing = QStringLiteral("</span>");
        if (c && !c->fold.isNull()) {
            // The number and the starting state together, such as "2-" for a second callout that
            // starts shut. The link and the comment markers carry the same mark, which ties them
            // to one callout.
            const QString mark = QString::number(c->number) + c->fold;
            opening += QStringLiteral("<a href=\"%1:%2\" style=\"color: %3; text-decoration: none;\">")
                           .arg(QLatin1String(NoteReading::kCalloutScheme), mark, css(look.title));
            // Both chevrons are written, each between its own pair of marker comments, so the
            // choice between them is not made here. The symbols go in through a single arg call
            // because they contain percent signs.
            closing += QStringLiteral("\u2002<!--shut %1-->%2<!--/shut %1--><!--open %1-->%3<!--/open %1--></a>")
                           .arg(mark, symbol(QStringLiteral("chevron.right"), look.title),
                                symbol(QStringLiteral("chevron.down"), look.title));
        }
        if (!look.symbol.isEmpty())
            opening += symbol(look.symbol, look.title) + QStringLiteral("\u2002");
        opening += QStringLiteral("<span style=\"font-weight: 600; color: %1;\">").arg(css(look.title));
        closing += QStringLiteral("</%1>").arg(tag);
        // The body, drawn while the callout is open.
        if (c && !c->fold.isNull())
            closing += QStringLiteral("<!--open %1-->").arg(QString::number(c->number) + c->fold);
        push(n, opening, closing);
    }

    // The opening of a box drawn round a block (a callout, an embed): its
    // padding and margins in parts of the text's size.
    QString boxOpen(double padding, double margin, const QColor& fill) const
    {
        // The box is a table with one cell, so whoever pushes it has to close cell, row and table.
        // At a point size of 14, a padding of 0.75 gives 10.5, rounded to 11.
        return QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"%1\" style=\"margin-top: %2px; "
                              "margin-bottom: %2px; border-style: none;\" bgcolor=\"%3\"><tr><td>")
            .arg(qRound(style_.pointSize * padding))
            .arg(qRound(style_.pointSize * margin))
            .arg(css(fill));
    }

    // Writes the opening at once and keeps the closing for later. The callout fields start empty,
    // and openBlock fills them in on the new entry.
    void push(const QString& name, const QString& opening, const QString& closing, bool tasks = false)
    {
        out_ += opening;
        stack_.push_back(Open{name, closing, tasks, {}, QChar(), 0});
    }

    // Whether the innermost open list holds only tasks.
    bool inTaskList() const
    {
        // The nearest list decides, so a bulleted list nested in a task list still gets its
        // bullets.
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
            if (it->name == QLatin1String("ul") || it->name == QLatin1String("ol"))
                return it->tasks;
        return false;
    }

    int depthOf(QLatin1String name) const
    {
        int n = 0;
        for (const Open& o : stack_)
            if (o.name == name)
                ++n;
        return n;
    }

    void open(const Token& t)
    {
        // openEmpty has to come first: breaks, pictures and boxes are void elements too, and the
        // void test would drop them unwritten. A self-closing element of another kind writes
        // nothing and leaves no stack entry.
        if (openEmpty(t) || isVoid(t.name) || t.selfClosing)
            return;
        if (!openBlock(t) && !openTable(t))
            openInline(t);
    }

    // Elements with no content of their own: a break, a rule, a picture, a
    // task's box.
    bool openEmpty(const Token& t)
    {
        const QString& n = t.name;
        if (n == QLatin1String("br")) {
            out_ += QStringLiteral("<br/>");
            return true;
        }
        if (n == QLatin1String("hr")) {
            out_ += QStringLiteral("<hr/>");
            return true;
        }
        if (n == QLatin1String("img")) {
            picture(t);
            return true;
        }
        if (n == QLatin1String("input")) {
            // Other kinds of input are taken as handled but write nothing.
            if (t.attrs.value(QStringLiteral("type")).compare(QLatin1String("checkbox"), Qt::CaseInsensitive) == 0) {
                // The attribute's presence counts, whatever its value.
                const bool checked = t.attrs.contains(QStringLiteral("checked"));
                out_ += QStringLiteral("<span style=\"color: %1;\">%2</span>\u2002")
                            .arg(css(style_.accentText), checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610"));
            }
            return true;
        }
        return false;
    }

    // Headings, paragraphs, callouts, lists and code blocks.
    bool openBlock(const Token& t)
    {
        const QString& n = t.name;
        if (n.size() == 2 && n[0] == u'h' && n[1] >= u'1' && n[1] <= u'6') {
            // The range test above keeps the index between 0 and 5. At a point size of 14, h2
            // gives 14 × 1.35 = 18.9, written as 19px.
            static const double scale[] = {1.55, 1.35, 1.2, 1.08, 1.0, 1.0};
            const double size = style_.pointSize * scale[n[1].unicode() - u'1'];
            push(n,
                 QStringLiteral(
                     "<%1 style=\"font-size: %2px; font-weight: 600; margin-top: %3px; margin-bottom: %4px;\">")
                     .arg(n)
                     .arg(qRound(size))
                     .arg(qRound(style_.pointSize * 0.9))
                     .arg(qRound(style_.pointSize * 0.35)),
                 QStringLiteral("</%1>").arg(n));
        } else if (n == QLatin1String("p")) {
            if (hasClass(t, QLatin1String("callout-title"))) {
                openCalloutTitle(n, QStringLiteral("p"));
            } else if (hasClass(t, QLatin1String("embed-source"))) {
                // The note an embedded block comes from, small above its words.
                push(n,
                     QStringLiteral("<p style=\"margin-top: 0px; margin-bottom: %1px; font-size: %2px; color: %3;\">")
                         .arg(qRound(style_.pointSize * 0.3))
                         .arg(qRound(style_.pointSize * 0.8))
                         .arg(css(style_.secondary)),
                     QStringLiteral("</p>"));
            } else if (soundMark_) {
                // Used up by the first plain paragraph, so later ones in the box are drawn without
                // the mark.
                soundMark_ = false;
                push(n,
                     QStringLiteral("<p style=\"margin-top: 0px; margin-bottom: 0px;\"><span style=\"color: %1;\">"
                                    "\u266A</span>\u2002")
                         .arg(css(style_.accentText)),
                     QStringLiteral("<span style=\"color: %1;\">\u2002\u00B7\u2002Audio</span></p>")
                         .arg(css(style_.secondary)));
            } else
                push(n,
                     QStringLiteral("<p style=\"margin-top: 0px; margin-bottom: %1px;\">")
                         .arg(qRound(style_.pointSize * 0.6)),
                     QStringLiteral("</p>"));
        } else if (n == QLatin1String("div")) {
            if (hasClass(t, QLatin1String("callout"))) {
                // The style may come without a callout function; every kind then shares one fill
                // and the accent colour, with no symbol.
                const NoteReading::Style::Callout look =
                    style_.callout ? style_.callout(t.attrs.value(QStringLiteral("data-callout")))
                                   : NoteReading::Style::Callout{style_.calloutFill, style_.accentText, {}};
                // Any value other than a lone minus or plus leaves the callout without a fold.
                const QString fold = t.attrs.value(QStringLiteral("data-callout-fold")).trimmed();
                const QChar foldMark = fold == QLatin1String("-")   ? QChar(u'-')
                                       : fold == QLatin1String("+") ? QChar(u'+')
                                                                    : QChar();
                // Every callout takes a number, foldable or not, in the order of the note.
                // Changing what is counted would change the marks in the links and marker
                // comments.
                const int number = ++callouts_;
                push(n, boxOpen(0.75, 0.5, look.fill),
                     (foldMark.isNull() ? QString()
                                        : QStringLiteral("<!--/open %1-->").arg(QString::number(number) + foldMark))
                         + QStringLiteral("</td></tr></table>"));
                // Filled in after the push, which creates the entry; until the number is set,
                // callout() does not see it.
                stack_.back().callout = look;
                stack_.back().fold = foldMark;
                stack_.back().number = number;
            } else if (hasClass(t, QLatin1String("callout-title"))) {
                openCalloutTitle(n, QStringLiteral("div"));
            } else if (hasClass(t, QLatin1String("embed")) || hasClass(t, QLatin1String("audio"))) {
                // An embedded block or sound: a box of its own, as its editor
                // draws it; a sound's item starts with its mark.
                const bool sound = hasClass(t, QLatin1String("audio"));
                push(n, boxOpen(0.7, 0.4, style_.codeFill), QStringLiteral("</td></tr></table>"));
                soundMark_ = sound;
            } else {
                push(n, QStringLiteral("<div>"), QStringLiteral("</div>"));
            }
        } else if (taskList_) {
            // Only an unordered list can set taskList_, so the entry goes in under the name "ul",
            // where its closing tag finds it. The last argument is what makes its items drop their
            // bullets.
            push(n,
                 QStringLiteral("<div style=\"margin-left: %1px; margin-top: 0px; margin-bottom: %2px;\">")
                     .arg(qRound(style_.pointSize * 1.2))
                     .arg(qRound(style_.pointSize * 0.6)),
                 QStringLiteral("</div>"), true);
        } else if (n == QLatin1String("ul") || n == QLatin1String("ol")) {
            push(n,
                 QStringLiteral("<%1 style=\"margin-top: 0px; margin-bottom: %2px;\">")
                     .arg(n)
                     .arg(qRound(style_.pointSize * 0.6)),
                 QStringLiteral("</%1>").arg(n));
        } else if (n == QLatin1String("li")) {
            if (inTaskList())
                push(n, QStringLiteral("<div>"), QStringLiteral("</div>"));
            else
                push(n, QStringLiteral("<li>"), QStringLiteral("</li>"));
        } else if (n == QLatin1String("pre")) {
            // The block's language above its code, as the vault shows it. Its
            // lines are kept whole: the pane draws the block over a strip that
            // scrolls sideways. Inside a callout, which is a box of its own,
            // a long line wraps instead.
            const bool keepLines = callout() == nullptr;
            const QString label =
                codeLanguage_.isEmpty()
                    ? QString()
                    : QStringLiteral(
                          "<p style=\"margin-top: 0px; margin-bottom: %1px; font-size: %2px; color: %3;\">%4</p>")
                          .arg(qRound(style_.pointSize * 0.3))
                          .arg(qRound(style_.pointSize * 0.8))
                          .arg(css(style_.secondary), codeLanguage_.toHtmlEscaped());
            // The label goes in with the last arg call, so a percent sign in the language name is
            // not read as a place marker. Markers are filled by number, not by position, which is
            // why %6 can stand before %4.
            push(n,
                 QStringLiteral(
                     "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"%1\" style=\"margin-top: %2px; "
                     "margin-bottom: %2px; border-style: none;\" bgcolor=\"%3\"><tr><td>%6<pre style=\"font-family: "
                     "'%4'; font-size: %5px; white-space: %7;\">")
                     .arg(qRound(style_.pointSize * 0.7))
                     .arg(qRound(style_.pointSize * 0.4))
                     .arg(css(style_.codeFill), style_.monoFamily)
                     .arg(qRound(style_.pointSize * 0.88))
                     .arg(label, keepLines ? QStringLiteral("pre") : QStringLiteral("pre-wrap")),
                 QStringLiteral("</pre></td></tr></table>"));
        } else {
            return false;
        }
        return true;
    }

    // Quotes and tables.
    bool openTable(const Token& t)
    {
        const QString& n = t.name;
        if (n == QLatin1String("blockquote")) {
            push(n,
                 QStringLiteral("<blockquote style=\"margin-left: %1px; margin-top: 0px; margin-bottom: %2px; color: "
                                "%3; font-style: italic;\">")
                     .arg(qRound(style_.pointSize * 1.2))
                     .arg(qRound(style_.pointSize * 0.6))
                     .arg(css(style_.secondary)),
                 QStringLiteral("</blockquote>"));
        } else if (n == QLatin1String("table")) {
            push(n,
                 QStringLiteral(
                     "<table border=\"1\" cellspacing=\"0\" cellpadding=\"%1\" style=\"border-collapse: collapse; "
                     "border-color: %2; margin-top: %3px; margin-bottom: %3px;\">")
                     .arg(qRound(style_.pointSize * 0.4))
                     .arg(css(style_.rule))
                     .arg(qRound(style_.pointSize * 0.4)),
                 QStringLiteral("</table>"));
        } else if (n == QLatin1String("tr")) {
            push(n, QStringLiteral("<tr>"), QStringLiteral("</tr>"));
        } else if (n == QLatin1String("th") || n == QLatin1String("td")) {
            // The align attribute wins over the style, which is searched only when the attribute
            // is missing or empty.
            QString align = t.attrs.value(QStringLiteral("align")).toLower();
            if (align.isEmpty()) {
                const QString s = t.attrs.value(QStringLiteral("style")).toLower();
                for (const char* a : {"left", "center", "right"})
                    if (s.contains(QLatin1String("text-align: ") + QLatin1String(a))
                        || s.contains(QLatin1String("text-align:") + QLatin1String(a)))
                        align = QLatin1String(a);
            }
            // Any other value, such as "justify", is left out, so the cell gets no align
            // attribute.
            const bool known =
                align == QLatin1String("left") || align == QLatin1String("center") || align == QLatin1String("right");
            push(n, QStringLiteral("<%1%2>").arg(n, known ? QStringLiteral(" align=\"%1\"").arg(align) : QString()),
                 QStringLiteral("</%1>").arg(n));
        } else {
            return false;
        }
        return true;
    }

    // Inline code, emphasis, marks and links; anything else by its text.
    void openInline(const Token& t)
    {
        const QString& n = t.name;
        if (n == QLatin1String("code")) {
            // The code block has already set the font and fill. The entry is still pushed, without
            // markup, so that the closing tag finds its own element.
            if (depthOf(QLatin1String("pre")) > 0)
                push(n, QString(), QString());
            else
                push(n,
                     QStringLiteral("<span style=\"font-family: '%1'; background-color: %2;\">")
                         .arg(style_.monoFamily, css(style_.codeFill)),
                     QStringLiteral("</span>"));
        } else if (n == QLatin1String("strong") || n == QLatin1String("b")) {
            push(n, QStringLiteral("<b>"), QStringLiteral("</b>"));
        } else if (n == QLatin1String("em") || n == QLatin1String("i")) {
            push(n, QStringLiteral("<i>"), QStringLiteral("</i>"));
        } else if (n == QLatin1String("u")) {
            push(n, QStringLiteral("<u>"), QStringLiteral("</u>"));
        } else if (n == QLatin1String("del") || n == QLatin1String("s") || n == QLatin1String("strike")) {
            push(n, QStringLiteral("<s>"), QStringLiteral("</s>"));
        } else if (n == QLatin1String("sup") || n == QLatin1String("sub")) {
            push(n, QStringLiteral("<%1>").arg(n), QStringLiteral("</%1>").arg(n));
        } else if (n == QLatin1String("mark")) {
            push(n, QStringLiteral("<span style=\"background-color: %1;\">").arg(css(style_.markFill)),
                 QStringLiteral("</span>"));
        } else if (n == QLatin1String("a")) {
            const QString href = link(t.attrs.value(QStringLiteral("href")));
            // A refused or nested link shows only its text. Its empty entry matters: without it,
            // the closing tag of an inner link would end the outer one. It also counts as a link
            // in writeText, so an address inside it stays plain.
            if (href.isEmpty() || depthOf(QLatin1String("a")) > 0)
                push(n, QString(), QString());
            else
                push(n,
                     QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: %3;\">")
                         .arg(attr(href), css(style_.link),
                              href.startsWith(QLatin1String(NoteReading::kNoteScheme)) ? QStringLiteral("none")
                                                                                       : QStringLiteral("underline")),
                     QStringLiteral("</a>"));
        } else {
            // Anything else shows its text, without its own markup.
            push(n, QString(), QString());
        }
    }

    void close(const QString& name)
    {
        // Close up to the innermost element of that name; a stray close is ignored.
        qsizetype at = qsizetype(stack_.size()) - 1;
        // The search finishes before anything is popped. write passes the top entry's own name by
        // reference, so name must not be read once the first entry is gone.
        while (at >= 0 && stack_[size_t(at)].name != name)
            --at;
        if (at < 0)
            return;
        // Elements left open inside the named one are closed along with it, innermost first. With
        // b inside i and i closed first, b is ended too and its own later close is ignored.
        while (qsizetype(stack_.size()) > at) {
            out_ += stack_.back().closing;
            stack_.pop_back();
        }
    }

    // A link the pane may follow: a web or mail address, or another note.
    QString link(const QString& href) const
    {
        // The tests run from the most specific kind of link to the least, and what none of them
        // accepts comes back empty, which openInline draws as plain text.
        const QString trimmed = href.trimmed();
        if (!NoteReading::linkedNoteName(trimmed).isEmpty())
            return trimmed;
        const QUrl url(trimmed, QUrl::StrictMode);
        if (url.isValid() && LinkOpening::mayOpen(url))
            return LinkFinder::absoluteString(url);
        // A sound the note embeds, inside the notes folder: its player opens it.
        if (url.isValid() && url.isLocalFile()) {
            // A local file that is not a sound, or lies outside the notes folder, gives no link.
            // The link is rebuilt from the resolved path rather than from what the note wrote.
            const QString file = NoteReading::soundFile(trimmed, place_);
            return file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        }
        // A relative link to a note file of the folder ("Other note.md").
        if (url.isValid() && url.isRelative() && !trimmed.startsWith(u'#')) {
            // "Other%20note.md#Part" becomes "Other note.md". The folder and the extension are
            // dropped after that, leaving "Other note", which is encoded again for the link so
            // that linkedNoteName can decode it.
            const QString path = QUrl::fromPercentEncoding(trimmed.toUtf8()).section(u'#', 0, 0);
            if (NoteNames::isNoteFile(path)) {
                const QString name = QFileInfo(path).completeBaseName();
                if (!name.isEmpty())
                    return QLatin1String(NoteReading::kNoteScheme) + u':'
                           + QString::fromUtf8(QUrl::toPercentEncoding(name));
            }
        }
        return QString();
    }

    void picture(const Token& t)
    {
        const QString file = NoteReading::pictureFile(t.attrs.value(QStringLiteral("src")), place_);
        QString alt = t.attrs.value(QStringLiteral("alt")).trimmed();
        // Without a description the file's own name stands in: "img/my%20cat.png" gives "my
        // cat.png".
        if (alt.isEmpty())
            alt = QFileInfo(QUrl::fromPercentEncoding(t.attrs.value(QStringLiteral("src")).toUtf8())).fileName();
        // Asks the reader for the size without loading the picture itself. No size means the file
        // was not found, lies outside the folder or cannot be read as a picture; it is then named
        // in brackets, or left out if there is no name either.
        QSize size = file.isEmpty() ? QSize() : QImageReader(file).size();
        if (!size.isValid() || size.isEmpty()) {
            // Named, not drawn.
            if (!alt.isEmpty())
                out_ += QStringLiteral("<span style=\"color: %1;\">[%2]</span>")
                            .arg(css(style_.secondary), alt.toHtmlEscaped());
            return;
        }
        // The floor of 16 keeps the division sensible when the pane has no width yet.
        const double widest = std::max(16.0, place_.width);
        // Wide pictures shrink in proportion and small ones keep their size. In a width of 400,
        // 1600 by 900 becomes 400 by 225. A very flat picture keeps a height of at least 1.
        if (size.width() > widest)
            size = QSize(int(widest), std::max(1, int(size.height() * widest / size.width())));
        out_ += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" alt=\"%4\"/>")
                    .arg(attr(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)))
                    .arg(size.width())
                    .arg(size.height())
                    .arg(attr(alt));
    }

    void writeText(const QString& text)
    {
        // Code is shown as written, and a link inside a link is avoided.
        if (depthOf(QLatin1String("pre")) > 0 || depthOf(QLatin1String("a")) > 0) {
            out_ += text.toHtmlEscaped();
            return;
        }
        // Addresses written out in the text are links too.
        qsizetype at = 0;
        // For a span at 4 with length 11, characters 0 to 3 go out plain, 4 to 14 as a link, and
        // at moves to 15. A span that starts before at or runs past the text is skipped, and its
        // characters go out as plain text.
        for (const LinkedText::Span& s : LinkedText::spans(text)) {
            if (s.range.location < at || s.range.end() > text.size())
                continue;
            out_ += text.mid(at, s.range.location - at).toHtmlEscaped();
            out_ += QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
                        .arg(attr(LinkFinder::absoluteString(s.url)), css(style_.link),
                             text.mid(s.range.location, s.range.length).toHtmlEscaped());
            at = s.range.end();
        }
        // Writes what follows the last link, or the whole text if there was none.
        out_ += text.mid(at).toHtmlEscaped();
    }

    const NoteReading::Style& style_;
    const NoteReading::Place& place_;
    QString out_;
    // Outermost element first. Closings are written from the back.
    std::vector<Open> stack_;
    bool taskList_ = false; // the element being opened is a list of only tasks
    // The number given to the latest callout; it only grows, so no two callouts in one text share
    // a number.
    int callouts_ = 0;
    QString codeLanguage_;   // of the code block being opened
    bool soundMark_ = false; // the next paragraph is a sound's item
};

} // namespace

// The title is removed before writing because the Writer would otherwise draw it a second time.
// The wrapping div sets the text colour for everything that names none of its own.
QString NoteReading::richText(const QString& html, const Style& style, const Place& place)
{
    std::vector<Token> tokens = tokenize(html);
    dropTitle(tokens, place.title);
    Writer writer(style, place);
    return QStringLiteral("<div style=\"color: %1;\">").arg(css(style.text)) + writer.write(tokens)
           + QStringLiteral("</div>");
}

// The colours are those of the theme at the time of the call. They end up as fixed values in the
// rich text, so a text already written keeps them until it is written again.
NoteReading::Style::Callout NoteReading::themeCallout(const QString& kind)
{
    const QString family = Theme::calloutFamily(kind);
    static const QHash<QString, QString> symbols{
        {QStringLiteral("note"), QStringLiteral("pencil")},
        {QStringLiteral("abstract"), QStringLiteral("doc.on.clipboard")},
        {QStringLiteral("info"), QStringLiteral("info.circle")},
        {QStringLiteral("todo"), QStringLiteral("checkmark.circle")},
        {QStringLiteral("tip"), QStringLiteral("lightbulb")},
        {QStringLiteral("success"), QStringLiteral("checkmark")},
        {QStringLiteral("question"), QStringLiteral("questionmark.circle")},
        {QStringLiteral("warning"), QStringLiteral("exclamationmark.triangle")},
        {QStringLiteral("failure"), QStringLiteral("xmark")},
        {QStringLiteral("danger"), QStringLiteral("flame")},
        {QStringLiteral("bug"), QStringLiteral("wrench.and.screwdriver")},
        {QStringLiteral("example"), QStringLiteral("checklist")},
        {QStringLiteral("quote"), QStringLiteral("bubble.left")},
    };
    const bool dark = Theme::isDark();
    // A family missing from the table gives an empty symbol name, and the title is then drawn
    // without one.
    return {Theme::calloutFill(family, dark), Theme::calloutTitle(family, dark), symbols.value(family)};
}

// Gives the bare note name, or an empty string for any other link, which link() uses as its test.
// After the scheme, "//Plan%20B#Costs" becomes "Plan B": decoded first, then freed of its slashes,
// then cut at the "#".
QString NoteReading::linkedNoteName(const QString& url)
{
    const QString prefix = QLatin1String(kNoteScheme) + u':';
    if (!url.startsWith(prefix, Qt::CaseInsensitive))
        return QString();
    QString name = QUrl::fromPercentEncoding(url.mid(prefix.size()).toUtf8());
    if (name.startsWith(QLatin1String("//")))
        name = name.mid(2);
    // "Note#Heading" names the note.
    name = name.section(u'#', 0, 0).trimmed();
    return NoteNames::withoutNoteExtension(name).toString();
}

// Takes only file addresses, so a plain relative path gives an empty string even if it names a
// sound.
QString NoteReading::soundFile(const QString& url, const Place& place)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.isLocalFile())
        return QString();
    static const char* const extensions[] = {".mp3", ".m4a", ".ogg", ".wav", ".webm", ".flac", ".3gp", ".oga", ".opus"};
    const QString path = parsed.toLocalFile();
    const bool sound = std::any_of(std::begin(extensions), std::end(extensions), [&path](const char* e) {
        return path.endsWith(QLatin1String(e), Qt::CaseInsensitive);
    });
    // pictureFile does not look at the kind of file, so its folder check serves sounds as well.
    return sound ? pictureFile(url, place) : QString();
}

// Finds the real file behind a source, or gives an empty string when there is none inside the
// notes folder. It does not check that the file is a picture; the caller finds that out when
// reading it.
QString NoteReading::pictureFile(const QString& src, const Place& place)
{
    if (place.notesFolder.isEmpty() || src.trimmed().isEmpty())
        return QString();
    const QString trimmed = src.trimmed();
    QString path;
    // A scheme of one letter is let through as a path, since a drive such as "C:" parses as one.
    const QUrl url(trimmed);
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (!url.scheme().isEmpty() && url.scheme().size() > 1)
        return QString(); // an address: never fetched
    else
        path = QUrl::fromPercentEncoding(trimmed.toUtf8());
    // A path with two leading slashes names a network share. A file address with a host also turns
    // into one, so the test comes after both ways of getting the path.
    if (path.startsWith(QLatin1String("//")))
        return QString();
    // The real path, with links resolved, so that it can be compared with the candidates' real
    // paths below. It is empty when the folder does not exist.
    const QString root = QFileInfo(place.notesFolder).canonicalFilePath();
    if (root.isEmpty())
        return QString();
    QStringList tries;
    if (QDir::isAbsolutePath(path)) {
        tries.append(path);
    } else {
        // The note's own folder comes first, so a picture beside the note wins over one with the
        // same relative path under the notes folder.
        if (!place.noteFolder.isEmpty())
            tries.append(QDir(root).filePath(place.noteFolder + u'/' + path));
        tries.append(QDir(root).filePath(path));
    }
    for (const QString& candidate : tries) {
        const QFileInfo info(candidate);
        // Resolving ".." and symbolic links before the comparison means the test is made on where
        // the file really is, not on how its path is spelled.
        const QString real = info.canonicalFilePath();
        if (real.isEmpty() || !info.isFile())
            continue;
        // The added slash stops a sibling from matching: with the root "/home/notes",
        // "/home/notes-old/a.png" starts with the same letters but is not inside it. A candidate
        // that fails does not end the search, so the next one is still tried.
        if (real != root && real.startsWith(root + u'/'))
            return real;
    }
    return QString();
}

} // namespace kestrin
