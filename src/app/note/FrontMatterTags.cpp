/*
 * Walks a note's source line by line and gathers tags from the block that opens on its first line.
 * A single flag remembers that a tags key with nothing after its colon was the last key met, so
 * the lines below belong to it. Both forms of value end in the same step, which cleans a tag and
 * drops repeats. What was gathered is returned only when a closing marker is reached.
 */
#include "app/note/FrontMatterTags.h"

#include <QRegularExpression>

namespace kestrin::FrontMatterTags {

namespace {

QString unquoted(QString value)
{
    value = value.trimmed();
    // The size test keeps a lone quote character from counting as its own pair. Quotes go before
    // hashes, so "#a" in quotes gives a.
    if (value.size() >= 2
        && ((value.front() == u'"' && value.back() == u'"') || (value.front() == u'\'' && value.back() == u'\'')))
        value = value.mid(1, value.size() - 2).trimmed();
    while (value.startsWith(u'#'))
        value.remove(0, 1);
    return value.trimmed();
}

void add(QStringList& tags, const QString& value)
{
    const QString tag = unquoted(value);
    if (!tag.isEmpty() && !tags.contains(tag))
        tags.append(tag);
}

// "a, b c" or "[a, "b c"]": a list's items apart by commas; a bare text's by
// commas or spaces.
void addInline(QStringList& tags, QString value)
{
    value = value.trimmed();
    const bool list = value.startsWith(u'[') && value.endsWith(u']');
    if (list)
        value = value.mid(1, value.size() - 2);
    static const QRegularExpression commas(QStringLiteral("\\s*,\\s*"));
    static const QRegularExpression commasOrSpaces(QStringLiteral("[\\s,]+"));
    for (const QString& piece : value.split(list ? commas : commasOrSpaces, Qt::SkipEmptyParts))
        add(tags, piece);
}

} // namespace

QStringList of(const QString& source)
{
    QStringList lines = source.split(u'\n');
    if (lines.isEmpty() || lines.front().trimmed() != QLatin1String("---"))
        return {};
    QStringList tags;
    bool inTags = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed == QLatin1String("---") || trimmed == QLatin1String("..."))
            return tags;
        // Tested before the indentation, so list items count both indented and flush with the key.
        if (inTags && trimmed.startsWith(QLatin1String("- "))) {
            add(tags, trimmed.mid(2));
            continue;
        }
        // Blank and indented lines leave the list open. The empty test comes first because front()
        // needs a character.
        if (inTags && (trimmed.isEmpty() || line.front().isSpace()))
            continue;
        inTags = false;
        // A key at the line's start.
        if (line.isEmpty() || line.front().isSpace())
            continue;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed().toLower();
        if (key != QLatin1String("tags") && key != QLatin1String("tag"))
            continue;
        const QString value = line.mid(colon + 1).trimmed();
        if (value.isEmpty())
            inTags = true;
        else
            addInline(tags, value);
    }
    // No closing line: not front matter.
    return {};
}

} // namespace kestrin::FrontMatterTags
