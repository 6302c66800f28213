/*
 * Turns a question and its Markdown answer into a plain note, returned as title and body. noteText
 * makes one pass over the answer's lines: it drops code fences, collects the cited numbers, strips
 * their markers, and sends each remaining line outside code through the bullet and inline steps.
 * The numbers are then looked up in the caller's source list, whose order must be the one the
 * answer was numbered by. No state is kept between calls apart from the compiled patterns.
 */
#include "ask/AnswerNote.h"

#include "text/Dates.h"
#include "text/Graphemes.h"
#include "text/Regex.h"
#include "text/Whitespace.h"

#include <QStringList>

namespace kestrin::AnswerNote {

namespace {

using text::Regex;

QString trimSpacesAndTabs(const QString& s)
{
    const auto [begin, end] = text::withoutEndSpacesOrTabs(s);
    return s.mid(begin, end - begin);
}

bool isRule(const QString& t)
{
    // This also turns away the empty string, so reading t[0] below is in range.
    if (text::graphemeCount(t) < 3)
        return false;
    const QChar mark = t[0];
    if (mark != u'-' && mark != u'*' && mark != u'_')
        return false;
    // Spaces may stand between the marks: "* * *" is a rule, "--- a" is not.
    for (const QChar c : t)
        if (c != mark && c != u' ')
            return false;
    return true;
}

QString withDashBullet(const QString& line)
{
    qsizetype indent = 0;
    while (indent < line.size() && text::isSpaceOrTab(line[indent].unicode()))
        ++indent;
    const QStringView rest = QStringView(line).mid(indent);
    // The space belongs to the test, so a line opening with "**bold**" is not taken for a bullet.
    if (rest.startsWith(u"* ") || rest.startsWith(u"+ "))
        return line.left(indent) + QStringLiteral("- ") + rest.mid(2).toString();
    return line;
}

QString title(const QString& question)
{
    static const Regex spaces(QStringLiteral("\\s+"));
    QString t = spaces.replace(question.trimmed(), QStringLiteral(" "));
    // 90 characters stay whole; 91 are cut to 87 and the ellipsis, 88 at most.
    if (text::graphemeCount(t) > 90) {
        QString head = text::graphemePrefix(t, 87);
        while (!head.isEmpty() && text::isSpaceOrTab(head.back().unicode()))
            head.chop(1);
        t = head + QStringLiteral("\u2026");
    }
    if (!t.isEmpty()) {
        // The first code point, whole even outside the basic plane.
        const qsizetype len = t[0].isHighSurrogate() && t.size() > 1 ? 2 : 1;
        const QString head = t.left(len);
        // The rest is taken by the old length, since an upper-case form can be longer than its
        // letter ("ß" gives "SS").
        if (QChar::isLower(head.toUcs4().value(0)))
            t = head.toUpper() + t.mid(len);
    }
    return t.isEmpty() ? QStringLiteral("Answer") : t;
}

} // namespace

QString flattenInline(const QString& line)
{
    // The order matters. Links become "label (address)" first, so the last step can drop an
    // address that only repeats its label. Bold goes before italic: "***x***" turns into "*x*",
    // then "x". The italic pattern leaves "2*3*4" alone.
    static const Regex steps[] = {
        Regex(QStringLiteral("\\[([^\\]]+)\\]\\((https?://[^)\\s]+)\\)")),
        Regex(QStringLiteral("\\*\\*(.+?)\\*\\*")),
        Regex(QStringLiteral("__(.+?)__")),
        Regex(QStringLiteral("(?<![\\w*])\\*(?!\\s)([^*\\n]+?)(?<!\\s)\\*(?![\\w*])")),
        Regex(QStringLiteral("`([^`]+)`")),
        Regex(QStringLiteral("(\\S+) \\((https?://)?(www\\.)?\\1/?\\)")),
    };
    static const QString templates[] = {
        QStringLiteral("$1 ($2)"), QStringLiteral("$1"), QStringLiteral("$1"),
        QStringLiteral("$1"),      QStringLiteral("$1"), QStringLiteral("$1"),
    };
    QString out = line;
    // Patterns and templates pair up by index; a new step needs an entry in both arrays and a
    // higher bound here.
    for (int i = 0; i < 6; ++i)
        out = steps[i].replace(out, templates[i]);
    return out;
}

std::pair<QString, QString> noteText(const QString& question, const QString& answer, const QList<Source>& sources)
{
    static const Regex citation(QStringLiteral("\\[(\\d+)\\]"));
    static const Regex citationWithSpace(QStringLiteral("\\s*\\[\\d+\\]"));
    static const Regex blankRuns(QStringLiteral("\\n{3,}"));

    // Kept in order of first mention, without repeats: "[2][1][2]" lists source 2, then 1.
    QList<qlonglong> cited;
    QStringList kept;
    bool inCode = false;
    for (const QString& raw : answer.split(QLatin1Char('\n'))) {
        if (trimSpacesAndTabs(raw).startsWith(QStringLiteral("```"))) {
            inCode = !inCode;
            continue;
        }
        // Code is kept as written, so "a[1]" there is neither a citation nor stripped.
        if (inCode) {
            kept.append(raw);
            continue;
        }
        for (const Regex::Match& m : citation.findAll(raw)) {
            bool ok = false;
            const qlonglong n = m.group(1).toLongLong(&ok);
            if (ok && !cited.contains(n))
                cited.append(n);
        }
        // The space before a marker goes with it: "done [3]." becomes "done."
        QString line = citationWithSpace.replace(raw, QString());
        const QString t = trimSpacesAndTabs(line);
        // Checked before the bullet step, which would turn "* * *" into a list item.
        if (isRule(t)) {
            kept.append(QString());
            continue;
        }
        if (t.startsWith(u'#')) {
            qsizetype hashes = 0;
            while (hashes < t.size() && t[hashes] == u'#')
                ++hashes;
            line = trimSpacesAndTabs(t.mid(hashes));
        }
        kept.append(flattenInline(withDashBullet(line)));
    }
    // Rules turned into empty lines can pile up, so three or more line breaks shrink to two.
    QString body = blankRuns.replace(kept.join(QLatin1Char('\n')), QStringLiteral("\n\n")).trimmed();

    QStringList sourceLines;
    for (const qlonglong n : cited) {
        // A number without a source gets no line, though its marker is already gone from the text.
        if (n < 1 || n > sources.size())
            continue;
        const Source& s = sources[qsizetype(n) - 1];
        sourceLines.append(QStringLiteral("- ") + s.title + QStringLiteral(" (") + s.folder + QStringLiteral(", ")
                           + text::formatDate(s.date, text::DateStyle::Medium) + QLatin1Char(')'));
    }
    if (!sourceLines.isEmpty())
        body += QStringLiteral("\n\nSources\n") + sourceLines.join(QLatin1Char('\n'));
    return {title(question), body};
}

} // namespace kestrin::AnswerNote
