// The edits: a note set from HTML, its own text set, its bare addresses made
// links, lines appended, a note created.
#include "text/Whitespace.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NoteTitle.h"
#include "notes/folder/BridgeMarkdown.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/MarkdownEdit.h"
#include "notes/folder/MarkdownLinkify.h"
#include "notes/folder/NoteBytes.h"
#include "notes/folder/NoteFileName.h"
#include "notes/folder/NotesFolder.h"
#include "notes/folder/NotesFolderInternal.h"
#include "notes/folder/SourceEdit.h"
#include "notes/folder/VaultKind.h"
#include "notes/folder/VaultMarkdown.h"
#include "notes/folder/WordSketch.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <sys/stat.h>

namespace kestrin::folder {

using namespace internal;

namespace {

// An edit made of HTML is mapped on Markdown, which would corrupt a page of
// Org mode: only an edit of its own text (or undoing one) writes there.
void refuseOrgPage(const FolderNote& n, const QString& title)
{
    if (isOrgPage(n.rel))
        throw FolderError(QStringLiteral("%1 is an Org-mode page; Kestrin doesn't write Org pages yet. Nothing was "
                                         "changed.")
                              .arg(title));
}

// What a new file gets under the umask, as an editor's new file would.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// What a page of a Logseq graph nests its blocks by, as the page does: a
// tab, or the spaces of its least indented child block; a tab, Logseq's
// own, where it nests none.
QString blockIndent(const QString& text)
{
    qsizetype spaces = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        qsizetype lead = 0;
        while (lead < line.size() && (line[lead] == QLatin1Char(' ') || line[lead] == QLatin1Char('\t')))
            ++lead;
        const QStringView rest = line.mid(lead).trimmed();
        if (lead == 0 || (rest != QLatin1String("-") && !rest.startsWith(QLatin1String("- "))))
            continue;
        if (line[0] == QLatin1Char('\t'))
            return QStringLiteral("\t");
        if (spaces == 0 || lead < spaces)
            spaces = lead;
    }
    return spaces > 0 ? QString(spaces, QLatin1Char(' ')) : QStringLiteral("\t");
}

bool isTypedBlock(QStringView bare) { return bare == QLatin1String("-") || bare.startsWith(QLatin1String("- ")); }

// A list item typed in another marker than a block's: "1. ", "1) ", "* ", "+ ".
bool isTypedListItem(QStringView bare)
{
    static const QRegularExpression item(QStringLiteral("^(?:[*+]|\\d{1,9}[.)])(?:[ \\t]|$)"));
    return item.match(bare).hasMatch();
}

// Typed lines as Logseq blocks, nested by `indent`: each paragraph a block,
// its further lines inside it; typed blocks ("- ") as blocks, their nesting
// as typed; a list typed in another marker a block of its own that holds it
// as typed, never lines of the block before it.
QStringList asBlocks(const QStringList& lines, const QString& indent)
{
    // The typed nesting's step: a tab, or the fewest spaces a nested typed block has.
    qsizetype step = 0;
    const auto leadOf = [](const QString& line) {
        qsizetype n = 0;
        while (n < line.size() && (line[n] == QLatin1Char(' ') || line[n] == QLatin1Char('\t')))
            ++n;
        return n;
    };
    for (const QString& line : lines) {
        const qsizetype lead = leadOf(line);
        if (lead > 0 && line[0] != QLatin1Char('\t') && isTypedBlock(QStringView(line).mid(lead).trimmed()))
            step = step == 0 ? lead : qMin(step, lead);
    }
    QStringList out;
    enum class In { nothing, paragraph, block, list } in = In::nothing;
    QString inside; // what a line inside the current block starts with
    int level = -1; // the current typed block's
    for (const QString& line : lines) {
        const QStringView bare = QStringView(line).trimmed();
        if (bare.isEmpty()) {
            in = In::nothing;
            continue;
        }
        const qsizetype lead = leadOf(line);
        if (isTypedBlock(bare)) {
            // Nested as typed, at most one deeper than the block before it.
            const QStringView head = QStringView(line).left(lead);
            int depth = head.contains(QLatin1Char('\t')) ? int(head.count(QLatin1Char('\t')))
                        : step > 0                       ? int(lead / step)
                                                         : 0;
            depth = std::min(depth, level + 1);
            level = depth;
            const QString prefix = indent.repeated(depth);
            out.append(prefix + bare.toString());
            inside = prefix + QStringLiteral("  ");
            in = In::block;
        } else if (in == In::list || (in == In::block && lead > 0)) {
            out.append(inside + (in == In::list ? line : bare.toString()));
        } else if (isTypedListItem(bare)) {
            out.append(QStringLiteral("- ") + bare.toString());
            inside = QStringLiteral("  ");
            level = 0;
            in = In::list;
        } else if (in != In::nothing) {
            out.append(inside + line);
        } else {
            out.append(QStringLiteral("- ") + line);
            inside = QStringLiteral("  ");
            level = 0;
            in = In::paragraph;
        }
    }
    return out;
}

// The fence that closes the code block `text` leaves open at its end, as it
// was opened (its character and length, inside the quote or list item that
// holds it); empty when none is open.
QString openFence(const QString& text)
{
    static const QRegularExpression opener(
        QStringLiteral("^((?:[ \\t]*>)*[ \\t]*)((?:[-*+]|\\d{1,9}[.)])[ \\t]+)?(`{3,}|~{3,})(.*)$"));
    QString closing; // while a block is open
    QChar fence;
    qsizetype length = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (closing.isEmpty()) {
            const QRegularExpressionMatch m = opener.match(line);
            if (!m.hasMatch() || (m.capturedView(3).front() == QLatin1Char('`') && m.capturedView(4).contains(u'`')))
                continue;
            fence = m.capturedView(3).front();
            length = m.capturedLength(3);
            // Inside the list item: the marker's width in spaces.
            closing = m.captured(1) + QString(m.capturedLength(2), QLatin1Char(' ')) + QString(length, fence);
            continue;
        }
        qsizetype at = 0;
        while (at < line.size()
               && (line[at] == QLatin1Char(' ') || line[at] == QLatin1Char('\t') || line[at] == QLatin1Char('>')))
            ++at;
        const QStringView rest = line.mid(at).trimmed();
        if (rest.size() >= length && std::all_of(rest.begin(), rest.end(), [&](QChar c) { return c == fence; }))
            closing.clear();
    }
    return closing;
}

// The text an append adds at the end of `text`: the typed lines after one
// blank line (none in an outline, where each block is a line), in the
// file's own line ends; a code block the text leaves open is closed first,
// so that the lines don't land inside it.
QString appendedText(const QString& text, const QString& eol, const QStringList& typed, bool outline)
{
    const QStringList lines = outline ? asBlocks(typed, blockIndent(text)) : typed;
    QString lead;
    if (!text.isEmpty()) {
        qsizetype end = text.size();
        const bool ended = text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\r');
        if (!ended)
            lead = eol;
        else
            end -= text.endsWith(QLatin1String("\r\n")) ? 2 : 1;
        qsizetype start = end;
        while (start > 0 && text[start - 1] != QLatin1Char('\n') && text[start - 1] != QLatin1Char('\r'))
            --start;
        bool lastLineBlank = ended && text::holdsOnlyHorizontalSpace(QStringView(text).mid(start, end - start));
        if (const QString fence = openFence(text); !fence.isEmpty()) {
            lead += fence + eol;
            lastLineBlank = false;
        }
        if (!outline && !lastLineBlank)
            lead += eol;
    }
    return lead + lines.join(eol) + eol;
}

// The lines without the blank ones at either end.
void dropBlankEnds(QStringList& lines)
{
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
}

// Typed text's lines as they were typed, in whatever line ends it came with.
QStringList typedLines(const QString& typed)
{
    QString text = typed;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.split(QLatin1Char('\n'));
}

// The lines an append adds to an Org page, as Logseq appends to one: each
// line a block at the page's top level, after a line end the page lacked.
QString orgAppendedText(const QString& text, const QString& eol, const QStringList& lines)
{
    QString out;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r')))
        out += eol;
    for (const QString& line : lines)
        if (const QString t = line.trimmed(); !t.isEmpty())
            out += QStringLiteral("* ") + t + eol;
    return out;
}

// A new note's lines from its typed text: its first line with text is the
// title, written whole as the heading (as typed when it already is one).
QStringList typedNoteLines(const QString& typed)
{
    QStringList lines = typedLines(typed);
    dropBlankEnds(lines);
    if (lines.isEmpty())
        return lines;
    const QString title = lines.first().trimmed();
    if (!title.startsWith(QLatin1String("# ")))
        lines.first() = QStringLiteral("# ") + title;
    return lines;
}

// A new note's file: its lines as typed, a blank line after the title; a
// page of a Logseq graph is an outline under its title property.
QByteArray newNoteBytes(const QString& html, const std::optional<QString>& typed, bool logseq)
{
    QStringList lines = typed ? typedNoteLines(*typed) : bridgeMarkdownLines(html, true);
    if (logseq) {
        QStringList out;
        if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("# ")))
            out.append(QStringLiteral("title:: ") + lines.takeFirst().mid(2));
        out += asBlocks(lines, QStringLiteral("\t"));
        return (out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    }
    if (lines.size() > 1 && lines.first().startsWith(QLatin1String("# ")) && !lines[1].trimmed().isEmpty())
        lines.insert(1, QString());
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// The folder of a Logseq graph's pages: its config's `:pages-directory`,
// else "pages".
QString pagesFolder(const QString& root)
{
    // On a line of its own or not, never after a comment's ";".
    static const QRegularExpression setting(QStringLiteral("^[^;\\n]*:pages-directory\\s+\"([^\"/][^\"]*)\""),
                                            QRegularExpression::MultilineOption);
    QFile config(root + QStringLiteral("/logseq/config.edn"));
    if (config.open(QIODevice::ReadOnly)) {
        const QString dir = setting.match(QString::fromUtf8(config.read(1 << 20))).captured(1);
        if (!dir.isEmpty() && !dir.contains(QLatin1String("..")) && !dir.startsWith(QLatin1Char('.')))
            return dir;
    }
    return QStringLiteral("pages");
}

// The file's bytes with the splices made, or the refusal a person reads.
QByteArray splicedOrRefused(const NoteBytes& file, const QList<Splice>& splices, const QString& rel,
                            const QString& title)
{
    SpliceFailure why = SpliceFailure::none;
    const std::optional<QByteArray> bytes = splicedBytes(file, splices, &why);
    if (bytes)
        return *bytes;
    throw FolderError(why == SpliceFailure::cantHold
                          ? QStringLiteral("%1 is written in %2, which can't hold some of the new text. "
                                           "Nothing was changed.")
                                .arg(rel, QString::fromLatin1(file.encoding))
                          : QStringLiteral("%1 couldn't be changed in place; nothing was written").arg(title));
}

} // namespace

bool NotesFolder::inLogseqGraph(const QString& rel) const
{
    // Logseq's own folder holds its settings and backups, no pages.
    if (rel == QLatin1String("logseq") || rel.startsWith(QLatin1String("logseq/")))
        return false;
    return QFileInfo(fullPath(QStringLiteral("logseq/config.edn"))).isFile()
           || (QFileInfo(fullPath(QStringLiteral("logseq"))).isDir()
               && QFileInfo(fullPath(QStringLiteral("pages"))).isDir())
           || vaultContext(root_, rel).dialect == Dialect::logseq; // a graph in a folder of the notes folder
}

NoteFile NotesFolder::set(FolderNote& n, const QString& html, bool undo)
{
    const QByteArray before = readBytes(n);
    checkUnchanged(n, before);
    const NoteFile now = render(n.rel, before);
    const std::optional<Version> kept = keptVersion(n, html);
    // An undo names the write it takes back by the HTML that write replaced;
    // a write of text nobody sees (front matter, a link's address, a
    // property) left that HTML as it was, so the same HTML is no answer then.
    if (html == now.html && !(undo && kept && !kept->wrote.isEmpty()))
        return now;
    QByteArray after;
    if (kept && !kept->wrote.isEmpty()) {
        after = undone(n, *kept, before, now.title);
    } else {
        refuseOrgPage(n, now.title);
        const NoteBytes file = NoteBytes::decode(before);
        // An edit is mapped on the text md4c reads from the file alone: a
        // note this folder shows otherwise (a graph's outline, "%%" in a
        // plain folder) would have what wasn't asked changed too.
        if (!isTextNote(n.rel)
            && NoteHTML::toPlainText(render(n.rel, before, false).html)
                   != NoteHTML::toPlainText(markdownToHtml(file.text.mid(frontMatterEnd(file.text)))))
            throw FolderError(QStringLiteral("%1 couldn't be changed in place; nothing was written").arg(now.title));
        const auto splices = isTextNote(n.rel) ? textEdit(file.text, html) : markdownEdit(file.text, html);
        if (!splices)
            throw FolderError(QStringLiteral("%1 couldn't be changed in place; nothing was written").arg(now.title));
        if (splices->isEmpty())
            return now; // the same text: nothing to write
        after = splicedOrRefused(file, *splices, n.rel, now.title);
    }
    if (after == before)
        return now;
    writeNote(n, before, after, now.html);
    return render(n.rel, after);
}

NotesFolder::Source NotesFolder::sourceOf(const QString& rel, const QByteArray& bytes)
{
    const QString text = NoteBytes::decode(bytes).text;
    // A text note shows its bare addresses as links already, as Logseq
    // shows an Org page's.
    return {asLineFeeds(text), sha1(bytes).toHex(),
            isTextNote(rel) || isOrgPage(rel) ? 0 : linkifyMarkdown(text).links};
}

NotesFolder::Source NotesFolder::source(FolderNote& n)
{
    const QByteArray bytes = readBytes(n);
    if (!isText(bytes, decodeFile(bytes)))
        throw FolderError(QStringLiteral("%1 isn't text").arg(n.rel));
    return sourceOf(n.rel, bytes);
}

NoteFile NotesFolder::sourceBefore(const FolderNote& n, const QString& revision) const
{
    NoteFile now = render(n.rel, readBytes(n));
    if (!now.isText)
        throw FolderError(QStringLiteral("%1 isn't text; nothing was written").arg(n.rel));
    if (revision.toLatin1().toLower() != sha1(now.bytes).toHex())
        throw FolderError(QStringLiteral("%1 changed on disk since Kestrin read it. Nothing was overwritten: open the "
                                         "note again to get the latest version.")
                              .arg(now.title),
                          FolderError::Kind::changed);
    return now;
}

NoteFile NotesFolder::setSource(FolderNote& n, const QString& text, const QString& revision)
{
    const NoteFile now = sourceBefore(n, revision);
    const NoteBytes file = NoteBytes::decode(now.bytes);
    const std::optional<QList<Splice>> splices = sourceEdit(file.text, text);
    if (!splices)
        throw FolderError(QStringLiteral("%1 couldn't be changed in place; nothing was written").arg(now.title));
    if (splices->isEmpty())
        return now; // the same text: nothing to write
    const QByteArray after = splicedOrRefused(file, *splices, n.rel, now.title);
    if (after == now.bytes)
        return now;
    writeNote(n, now.bytes, after, now.html);
    return render(n.rel, after);
}

NoteFile NotesFolder::linkify(FolderNote& n, const QString& revision)
{
    const NoteFile now = sourceBefore(n, revision);
    const NoteBytes file = NoteBytes::decode(now.bytes);
    const Linkified linked = isTextNote(n.rel) || isOrgPage(n.rel) ? Linkified{} : linkifyMarkdown(file.text);
    if (linked.links == 0)
        throw FolderError(QStringLiteral("Every link in %1 is already clickable; nothing was written.").arg(now.title));
    const QByteArray after = splicedOrRefused(file, linked.splices, n.rel, now.title);
    writeNote(n, now.bytes, after, now.html);
    return render(n.rel, after);
}

namespace {

// How much of a file is hashed at most looking for where what Kestrin read
// of it ends.
constexpr qsizetype kReadPrefixHashed = 64 << 20;

// How much of `bytes` is what Kestrin last read of the note when another
// program only added to its end since (what Kestrin read ends a line, or is
// as long as the file was then); none when it isn't so.
std::optional<qsizetype> readPrefix(const FolderNote& n, const QByteArray& bytes)
{
    if (n.readHash.isEmpty() || sha1(bytes) == n.readHash)
        return std::nullopt;
    if (n.size < bytes.size() && sha1(bytes.first(n.size)) == n.readHash)
        return n.size;
    qsizetype hashed = 0;
    for (qsizetype end = bytes.lastIndexOf('\n', bytes.size() - 2); end >= 0 && hashed < kReadPrefixHashed;
         end = end == 0 ? -1 : bytes.lastIndexOf('\n', end - 1)) {
        hashed += end + 1;
        if (sha1(bytes.first(end + 1)) == n.readHash)
            return end + 1;
    }
    return std::nullopt;
}

} // namespace

NoteFile NotesFolder::append(FolderNote& n, const QString& html, const std::optional<QString>& typed)
{
    const QByteArray before = readBytes(n);
    // Another program that only added to the file since Kestrin read it (an
    // editor's autosave, a sync) keeps what it added: the lines go after it.
    // What Kestrin read is then the file's start, as long as it was when read.
    const std::optional<qsizetype> read = readPrefix(n, before);
    if (!read)
        checkUnchanged(n, before);
    const NoteFile now = render(n.rel, before);
    // The HTML the person read, which undo asks for again.
    const QString readHtml = read ? render(n.rel, before.first(*read)).html : now.html;
    // An Org page takes the words, never Markdown.
    const bool org = isOrgPage(n.rel);
    QStringList lines = typed                      ? typedLines(*typed)
                        : isTextNote(n.rel) || org ? NoteHTML::toPlainText(html).split(QLatin1Char('\n'))
                                                   : bridgeMarkdownLines(html, false);
    dropBlankEnds(lines);
    if (lines.isEmpty())
        return now;
    // Every page of a Logseq graph is an outline, whatever its first line.
    const bool outline = !isTextNote(n.rel) && inLogseqGraph(n.rel);
    // The lines added at the end of the file's bytes; made again on another
    // program's bytes when it wrote meanwhile.
    const Redo added = [&](const QByteArray& bytes) -> std::optional<QByteArray> {
        const NoteBytes file = NoteBytes::decode(bytes);
        const QString& text = file.text;
        return splicedOrRefused(
            file,
            {{text.size(), text.size(),
              org ? orgAppendedText(text, file.lineEnd(), lines) : appendedText(text, file.lineEnd(), lines, outline)}},
            n.rel, now.title);
    };
    return render(n.rel, writeNote(n, before, *added(before), readHtml, added));
}

FolderNote& NotesFolder::create(const FolderDir& folder, const QString& html, const std::optional<QString>& typed,
                                NoteFile* file)
{
    const QString name = noteFileName(NoteTitle::ofHTML(html));
    const bool logseq = inLogseqGraph(folder.rel.isEmpty() ? name : folder.rel + QLatin1Char('/') + name);
    // Logseq shows no page at the top of its graph: a new page goes where
    // Logseq makes its own (made by the first page when missing).
    const QString folderRel = logseq && folder.rel.isEmpty() ? pagesFolder(root_) : folder.rel;
    const QString dir = fullPath(folderRel);
    if (folderRel != folder.rel && !QFileInfo(dir).isDir() && ::mkdir(QFile::encodeName(dir).constData(), 0777) != 0)
        throw FolderError(QStringLiteral("can't make the folder %1: %2").arg(folderRel, systemError(errno)));
    const QByteArray bytes = newNoteBytes(html, typed, logseq);
    checkSize(name + QStringLiteral(".md"), bytes);
    for (int n = 1;; ++n) {
        const QString fileName = (n == 1 ? name : QStringLiteral("%1 %2").arg(name).arg(n)) + QStringLiteral(".md");
        const QString rel = folderRel.isEmpty() ? fileName : folderRel + QLatin1Char('/') + fileName;
        recordWrite(rel, 0, {}, bytes);
        if (beforeWrite)
            beforeWrite();
        const int error = writeBeside(dir + QLatin1Char('/') + fileName, bytes, newFileMode(), temporaries());
        if (error == EEXIST && n < 10000)
            continue;
        if (error != 0)
            throw FolderError(QStringLiteral("can't write %1: %2").arg(rel, systemError(error)));
        FolderNote note;
        note.rel = rel;
        note.number = nextId_++;
        note.createdMs = QDateTime::currentMSecsSinceEpoch();
        note.hash = note.readHash = sha1(bytes);
        note.sketch = wordSketch(bytes);
        notes_.append(note);
        refreshStat(notes_.last());
        notes_.last().createdMs = notes_.last().mtimeNs / 1000000;
        *file = render(rel, bytes);
        return notes_.last();
    }
}

} // namespace kestrin::folder
