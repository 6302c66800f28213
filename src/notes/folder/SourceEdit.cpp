// The file's text is read with "\n" line ends, keeping where each character
// stands in the file, so that a change found in that text maps back onto the
// file's own characters: a line end the change doesn't touch is never
// rewritten, and one it removes goes whole ("\r\n" with its "\r").
#include "notes/folder/SourceEdit.h"

#include "notes/folder/TextDiff.h"

#include <algorithm>

namespace kestrin::folder {

namespace {

// Past this many characters on either side a changed run of lines is
// replaced whole: comparing characters grows with the product of the sizes.
constexpr qsizetype kLargestCharacterDiff = 20000;
constexpr qsizetype kCharacterDiffLimit = 1000;

struct FileLines {
    QString text;                             // line ends as "\n"
    QList<qsizetype> at;                      // where each character of `text` (and its end) is in the file
    QList<qsizetype> starts;                  // where each line of `text` starts
    QStringList ends;                         // each line's end in the file; "" for a last line without one
    QString commonEnd = QStringLiteral("\n"); // the end the file uses most
};

FileLines readLines(const QString& file)
{
    FileLines f;
    f.text.reserve(file.size());
    f.at.reserve(file.size() + 1);
    f.starts.append(0);
    qsizetype crlf = 0, lf = 0, cr = 0;
    for (qsizetype i = 0; i < file.size();) {
        const QChar c = file[i];
        f.at.append(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            f.text += c;
            ++i;
            continue;
        }
        const bool pair = c == QLatin1Char('\r') && i + 1 < file.size() && file[i + 1] == QLatin1Char('\n');
        ++(pair ? crlf : c == QLatin1Char('\r') ? cr : lf);
        f.ends.append(file.mid(i, pair ? 2 : 1));
        f.text += QLatin1Char('\n');
        f.starts.append(f.text.size());
        i += pair ? 2 : 1;
    }
    f.at.append(file.size());
    f.ends.append(QString());
    // As NoteBytes::lineEnd counts them.
    if (crlf > lf && crlf >= cr)
        f.commonEnd = QStringLiteral("\r\n");
    else if (cr > lf && cr > crlf)
        f.commonEnd = QStringLiteral("\r");
    return f;
}

// The end new lines take when written at `p` (in `text`): that of the line
// they follow; in the last line, which has none, the file's most common.
QString endAt(const FileLines& f, qsizetype p)
{
    const qsizetype line = std::upper_bound(f.starts.cbegin(), f.starts.cend(), p) - f.starts.cbegin() - 1;
    if (p > 0 && f.starts[line] == p)
        return f.ends[line - 1];
    return f.ends[line].isEmpty() ? f.commonEnd : f.ends[line];
}

// The lines of a text, each with its "\n".
QList<QStringView> linesOf(const QString& s)
{
    QList<QStringView> out;
    qsizetype start = 0;
    while (start < s.size()) {
        const qsizetype nl = s.indexOf(QLatin1Char('\n'), start);
        const qsizetype end = nl < 0 ? s.size() : nl + 1;
        out.append(QStringView(s).mid(start, end - start));
        start = end;
    }
    return out;
}

// The changed characters of a changed run of lines ([aFrom, aTo) of a,
// [bFrom, bTo) of b), in the texts' coordinates; the run whole when comparing
// characters would cost too much. A pair of UTF-16 halves is never split.
QList<DiffHunk> characterHunks(const QString& a, const QString& b, const DiffHunk& run)
{
    const qsizetype n = run.aTo - run.aFrom, m = run.bTo - run.bFrom;
    if (n == 0 || m == 0 || n > kLargestCharacterDiff || m > kLargestCharacterDiff)
        return {run};
    const auto hunks = diff(
        n, m, [&](qsizetype i, qsizetype j) { return a[run.aFrom + i] == b[run.bFrom + j]; }, kCharacterDiffLimit);
    if (!hunks)
        return {run};
    QList<DiffHunk> out;
    for (DiffHunk h : *hunks) {
        h = {h.aFrom + run.aFrom, h.aTo + run.aFrom, h.bFrom + run.bFrom, h.bTo + run.bFrom};
        // The same characters stand before and after a hunk on both sides.
        while (h.aFrom > run.aFrom && h.bFrom > run.bFrom && a[h.aFrom - 1].isHighSurrogate()) {
            --h.aFrom;
            --h.bFrom;
        }
        while (h.aTo < run.aTo && h.bTo < run.bTo && a[h.aTo].isLowSurrogate()) {
            ++h.aTo;
            ++h.bTo;
        }
        if (!out.isEmpty() && out.last().aTo >= h.aFrom) {
            out.last().aTo = h.aTo;
            out.last().bTo = h.bTo;
        } else {
            out.append(h);
        }
    }
    return out;
}

} // namespace

QString asLineFeeds(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

std::optional<QList<Splice>> sourceEdit(const QString& fileText, const QString& newTextWithLf)
{
    const FileLines f = readLines(fileText);
    const QString wanted = asLineFeeds(newTextWithLf);
    QList<Splice> splices;
    if (f.text == wanted)
        return splices;

    const QList<QStringView> a = linesOf(f.text), b = linesOf(wanted);
    std::optional<QList<DiffHunk>> lineHunks =
        diff(a.size(), b.size(), [&](qsizetype i, qsizetype j) { return a[i] == b[j]; });
    if (!lineHunks) {
        // Too many changes to pair lines: what lies between the same first
        // and last lines, whole.
        qsizetype head = 0, tail = 0;
        while (head < a.size() && head < b.size() && a[head] == b[head])
            ++head;
        while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
            ++tail;
        lineHunks = QList<DiffHunk>{{head, a.size() - tail, head, b.size() - tail}};
    }
    // A line's place in its text.
    const auto startOf = [](const QList<QStringView>& lines, const QString& s, qsizetype line) {
        return line < lines.size() ? lines[line].data() - s.constData() : s.size();
    };
    for (const DiffHunk& lines : *lineHunks) {
        const DiffHunk run{startOf(a, f.text, lines.aFrom), startOf(a, f.text, lines.aTo),
                           startOf(b, wanted, lines.bFrom), startOf(b, wanted, lines.bTo)};
        for (const DiffHunk& h : characterHunks(f.text, wanted, run)) {
            QString text = wanted.mid(h.bFrom, h.bTo - h.bFrom);
            if (text.contains(QLatin1Char('\n')))
                text.replace(QLatin1Char('\n'), endAt(f, h.aFrom));
            splices.append({f.at[h.aFrom], f.at[h.aTo], text});
        }
    }
    return splices;
}

} // namespace kestrin::folder
