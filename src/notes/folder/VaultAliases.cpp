// Aliases and descriptions from front matter and page properties.
#include "VaultAliases.h"

#include "MarkdownNote.h"

#include <QStringList>

namespace kestrin::folder {

namespace {

// A YAML scalar without its quotes.
QString unquoted(QString s)
{
    // Spaces go before the quotes are looked for and again after they come off, so `" Starred "`
    // gives Starred. A value of one quote mark is shorter than two characters and stays as it is,
    // since it can't both open and close.
    s = s.trimmed();
    if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front())
        s = s.mid(1, s.size() - 2);
    return s.trimmed();
}

// What a value reads as in Logseq and Obsidian: "[[Page]]" as its name,
// "[text](address)" as its text, "`code`" as its code.
QString asRead(QString s)
{
    // A page link with a bar keeps what follows the first bar: "[[Plans|My plans]]" reads "My
    // plans". The search goes on after the words just put in, so these aren't read again. Page
    // links go first, so the loop below doesn't meet the brackets of a closed one.
    for (qsizetype open = s.indexOf(QLatin1String("[[")); open >= 0; open = s.indexOf(QLatin1String("[["), open)) {
        const qsizetype close = s.indexOf(QLatin1String("]]"), open + 2);
        if (close < 0)
            break;
        QString inner = s.mid(open + 2, close - open - 2);
        if (const qsizetype bar = inner.indexOf(u'|'); bar >= 0)
            inner = inner.mid(bar + 1);
        s.replace(open, close + 2 - open, inner);
        open += inner.size();
    }
    // "[CoC](rules.md)" leaves "CoC". When no closing part is found from here, none follows
    // further on either, so the loop can stop.
    for (qsizetype open = s.indexOf(u'['); open >= 0; open = s.indexOf(u'[', open + 1)) {
        const qsizetype mid = s.indexOf(QLatin1String("]("), open + 1);
        const qsizetype close = mid < 0 ? -1 : s.indexOf(u')', mid + 2);
        if (close < 0)
            break;
        s.replace(open, close + 1 - open, s.mid(open + 1, mid - open - 1));
    }
    s.remove(u'`');
    // Line ends become single spaces here as well, which vaultNames relies on: it joins the names
    // with line ends, so a name may not hold one.
    return s.simplified();
}

// "a, [[b, c]], d": split at commas outside a link's brackets.
QStringList commaList(const QString& value)
{
    QStringList out;
    QString piece;
    // Counts single brackets, so "[[" makes two and the comma in "[[b, c]]" stays in its piece. A
    // stray "]" is passed over and can't take the count below zero.
    int depth = 0;
    for (const QChar c : value) {
        if (c == u'[')
            ++depth;
        else if (c == u']' && depth > 0)
            --depth;
        if (c == u',' && depth == 0) {
            out.append(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last piece has no comma after it. An empty value gives one empty piece, which addName
    // drops.
    out.append(piece);
    return out;
}

void addName(QStringList& names, const QString& raw)
{
    // Quotes come off before links are read, as YAML needs them around a value that starts with a
    // bracket: `"[[Page]]"` gives Page. Empty names and exact repeats are dropped; names that
    // differ in case both stay.
    const QString name = asRead(unquoted(raw));
    if (!name.isEmpty() && !names.contains(name))
        names.append(name);
}

// Front matter's `aliases`/`alias` (a block list, a flow list or one name)
// and `description`.
void fromFrontMatter(const QString& frontMatter, QStringList& names, QString& description)
{
    const QStringList lines = frontMatter.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Indented lines, list items and comments open no key, so an `alias:` nested under another
        // key isn't taken for the note's own.
        if (line.isEmpty() || line.front().isSpace() || line.startsWith(u'-') || line.startsWith(u'#'))
            continue;
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("description")) {
            description = asRead(unquoted(value));
            continue;
        }
        if (key != QLatin1String("aliases") && key != QLatin1String("alias"))
            continue;
        // "[a, b]" is a flow list, but "[[a]], [[b]]" also starts and ends with brackets; the
        // third test sends that one to commaList, which keeps links whole.
        if (value.startsWith(u'[') && value.endsWith(u']') && !value.startsWith(QLatin1String("[["))) {
            for (const QString& piece : value.mid(1, value.size() - 2).split(u','))
                addName(names, piece);
        } else if (!value.isEmpty()) {
            for (const QString& piece : commaList(value))
                addName(names, piece);
        } else {
            // The block list under it: "  - name" lines.
            for (qsizetype j = i + 1; j < lines.size(); ++j) {
                const QString item = lines[j].trimmed();
                if (!item.startsWith(QLatin1String("- ")) && item != QLatin1String("-"))
                    break;
                addName(names, item.mid(1));
                // Moves the outer loop past the items taken, so it goes on at the line after the
                // list.
                i = j;
            }
        }
    }
}

// The `key:: value` lines that open a Logseq page, before its first block.
void fromPageProperties(const QString& body, QStringList& names, QString& description)
{
    for (const QString& line : body.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const qsizetype marker = trimmed.indexOf(QLatin1String(":: "));
        // A property without a value has lost the space after its colons to trimming, so ":: "
        // isn't found and the end of the line is tested instead: "alias::" gives 5, the key's
        // length.
        const qsizetype bare = trimmed.endsWith(QLatin1String("::")) ? trimmed.size() - 2 : -1;
        const qsizetype end = marker > 0 ? marker : bare;
        // The first line that isn't a property ends the search, so a "::" further down in the
        // note's text is never read as a name.
        if (end <= 0 || line.front().isSpace() || trimmed.left(end).contains(u' '))
            break;
        const QString key = trimmed.left(end).toLower();
        const QString value = trimmed.mid(end + 2).trimmed();
        if (key == QLatin1String("alias") || key == QLatin1String("aliases")) {
            for (const QString& piece : commaList(value))
                addName(names, piece);
        } else if (key == QLatin1String("description") && description.isEmpty()) {
            // A description from front matter was read first and wins over the page's.
            description = asRead(value);
        }
    }
}

} // namespace

VaultNames vaultNames(const QString& text)
{
    const NoteText split = splitFrontMatter(text);
    QStringList names;
    QString description;
    if (!split.frontMatter.isEmpty())
        fromFrontMatter(split.frontMatter, names, description);
    fromPageProperties(split.body, names, description);
    return {names.join(u'\n'), description};
}

} // namespace kestrin::folder
