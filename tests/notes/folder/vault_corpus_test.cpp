// Every path that writes a person's notes, run through the real notes host on
// a real folder over a corpus of vault notes in the shapes people write
// (tests/data/vault-corpus, each in ten line-end and encoding variants): the
// editor's save of one changed word, a save with no change, Ask's update,
// "make links clickable", undo, undo after another program's edit, an append
// of typed text and the creation of notes with awkward titles. For each, the
// bytes changed outside the change asked for, per note, must be none; the
// table of them is printed.
#include "text/TextEncoding.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesImporter.h"
#include "notes/folder/TextDiff.h"
#include "support/Await.h"
#include "support/FileBytes.h"
#include "support/SweepSample.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>

#include <gtest/gtest.h>

using namespace kestrin;
using test::await;

namespace {

using kestrin::test::readAll;

using kestrin::test::utf16le;
using kestrin::test::writeBytes;

enum class Ends { lf, crlf, mixed };
enum class Encoding { utf8, utf8Mark, utf16, cp1252 };

struct Variant {
    const char* name;
    Ends ends;
    Encoding encoding;
    int blankLinesAtEnd;
    bool lastLineEnded;
};

const Variant kVariants[] = {
    {"lf", Ends::lf, Encoding::utf8, 0, true},
    {"crlf", Ends::crlf, Encoding::utf8, 0, true},
    {"mixed", Ends::mixed, Encoding::utf8, 0, true},
    {"bom", Ends::lf, Encoding::utf8Mark, 0, true},
    {"utf16-crlf", Ends::crlf, Encoding::utf16, 0, true},
    {"utf16", Ends::lf, Encoding::utf16, 1, true},
    {"cp1252", Ends::lf, Encoding::cp1252, 0, true},
    {"cp1252-crlf", Ends::crlf, Encoding::cp1252, 2, true},
    {"blank-end", Ends::lf, Encoding::utf8, 3, true},
    {"no-last-eol", Ends::mixed, Encoding::utf8, 0, false},
};

// A note's words in the variant's line ends and encoding; a text its code
// page can't hold stays UTF-8.
struct Encoded {
    QByteArray bytes;
    Encoding encoding;
};

Encoded encodeVariant(QString text, const Variant& v)
{
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    text += QString(v.lastLineEnded ? 1 + v.blankLinesAtEnd : 0, QLatin1Char('\n'));
    QString ended;
    int line = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            const bool crlf = v.ends == Ends::crlf || (v.ends == Ends::mixed && line++ % 2 == 0);
            ended += crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
        } else {
            ended += c;
        }
    }
    switch (v.encoding) {
    case Encoding::utf8: return {ended.toUtf8(), Encoding::utf8};
    case Encoding::utf8Mark: return {"\xef\xbb\xbf" + ended.toUtf8(), Encoding::utf8Mark};
    case Encoding::utf16: return {QByteArray("\xff\xfe", 2) + utf16le(ended), Encoding::utf16};
    case Encoding::cp1252:
        if (const auto b = text::encode(ended, "windows-1252"); b && !ended.contains(QChar(0x2014)))
            return {*b, Encoding::cp1252};
        return {ended.toUtf8(), Encoding::utf8};
    }
    return {};
}

QByteArray encodedWord(const QString& word, Encoding e) { return e == Encoding::utf16 ? utf16le(word) : word.toUtf8(); }

// The bytes that differ between what a file holds and what it should hold,
// outside their common start and end.
qsizetype outside(const QByteArray& got, const QByteArray& expected)
{
    if (got == expected)
        return 0;
    qsizetype p = 0;
    const qsizetype n = qMin(got.size(), expected.size());
    while (p < n && got[p] == expected[p])
        ++p;
    qsizetype s = 0;
    while (s < n - p && got[got.size() - 1 - s] == expected[expected.size() - 1 - s])
        ++s;
    return qMax(got.size(), expected.size()) - p - s;
}

QString decodeAs(const QByteArray& bytes, Encoding e)
{
    switch (e) {
    case Encoding::utf16: return text::decode(bytes.mid(2), "UTF-16LE").value_or(QString());
    case Encoding::utf8Mark: return QString::fromUtf8(bytes.mid(3));
    case Encoding::cp1252: return text::decode(bytes, "windows-1252").value_or(QString());
    case Encoding::utf8: return QString::fromUtf8(bytes);
    }
    return {};
}

QByteArray encodeAs(const QString& text, Encoding e)
{
    switch (e) {
    case Encoding::utf16: return QByteArray("\xff\xfe", 2) + utf16le(text);
    case Encoding::utf8Mark: return "\xef\xbb\xbf" + text.toUtf8();
    case Encoding::cp1252: return text::encode(text, "windows-1252").value_or(QByteArray());
    case Encoding::utf8: return text.toUtf8();
    }
    return {};
}

// The lines of a text with their line ends.
QStringList linesWithEnds(const QString& s)
{
    QStringList out;
    qsizetype at = 0;
    while (at < s.size()) {
        qsizetype e = at;
        while (e < s.size() && s[e] != QLatin1Char('\n') && s[e] != QLatin1Char('\r'))
            ++e;
        if (e < s.size())
            e += s[e] == QLatin1Char('\r') && e + 1 < s.size() && s[e + 1] == QLatin1Char('\n') ? 2 : 1;
        out.append(s.mid(at, e - at));
        at = e;
    }
    return out;
}

// Characters on lines changed between two texts, except on lines `allowed` accepts.
qsizetype changedOutside(const QString& before, const QString& after,
                         const std::function<bool(const QString& line, bool inserted)>& allowed)
{
    const QStringList a = linesWithEnds(before), b = linesWithEnds(after);
    const auto hunks = folder::diff(a.size(), b.size(), [&](qsizetype i, qsizetype j) { return a[i] == b[j]; });
    if (!hunks)
        return qMax(before.size(), after.size());
    qsizetype out = 0;
    for (const folder::DiffHunk& h : *hunks) {
        const qsizetype paired = qMin(h.aTo - h.aFrom, h.bTo - h.bFrom);
        for (qsizetype k = 0; k < h.aTo - h.aFrom; ++k)
            if (!(k < paired && allowed(b[h.bFrom + k], false)))
                out += a[h.aFrom + k].size();
        for (qsizetype k = 0; k < h.bTo - h.bFrom; ++k)
            if (!allowed(b[h.bFrom + k], k >= paired))
                out += b[h.bFrom + k].size();
    }
    return out;
}

struct Tally {
    int notes = 0;
    qsizetype bytes = 0;
    int touched = 0;  // notes with bytes changed outside
    int declined = 0; // refused or nothing to do: nothing written
    QStringList worst;

    void add(const QString& note, qsizetype outsideBytes, bool wasDeclined = false)
    {
        ++notes;
        bytes += outsideBytes;
        if (outsideBytes > 0) {
            ++touched;
            if (worst.size() < 8)
                worst.append(QStringLiteral("%1 (%2)").arg(note).arg(outsideBytes));
        }
        if (wasDeclined)
            ++declined;
    }
};

const char* const kPaths[] = {
    "editor save, one word changed",
    "save with no change",
    "Ask update",
    "make links clickable",
    "undo",
    "undo after another program's edit",
    "append of typed text",
    "create, 20 awkward titles",
};

const QString kTyped =
    QStringLiteral("Typed on Tuesday: see [[Home|home link]], ![[diagram.png]], #tag/sub and ==this==; "
                   "1. step one\n")
    + QStringLiteral("word ").repeated(40).trimmed() + QStringLiteral(" end");

const QStringList kTitles = {
    QStringLiteral("Q3: plan/review?"),
    QStringLiteral("[[Link]] and #tag"),
    QStringLiteral("Ünïcödé — ✓ naïve"),
    QStringLiteral(
        "A title that goes on for much longer than eighty characters so that a wrapping writer would split it"),
    QStringLiteral("a|b*c<d>e\"f"),
    QStringLiteral("C:\\Users\\dana\\notes"),
    QStringLiteral(".hidden start"),
    QStringLiteral("Trailing dots..."),
    QStringLiteral("会议记录 2026"),
    QStringLiteral("مرحبا بالعالم"),
    QStringLiteral("1. Numbered"),
    QStringLiteral("- dash first"),
    QStringLiteral("# hash first"),
    QStringLiteral("*stars* and _unders_"),
    QStringLiteral("x").repeated(200),
    QStringLiteral("Emoji 🚀🎉 party"),
    QStringLiteral("50% off & more"),
    QStringLiteral("tab\there"),
    QStringLiteral("^block [x] ]["),
    QStringLiteral("Notes"),
};

class VaultCorpusTest : public ::testing::TestWithParam<int> {
protected:
    test::TempDir tmp;

    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", tmp.file("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        qunsetenv("KESTRIN_NOTES_HOST_FAIL");
        qunsetenv("KESTRIN_NOTES_HOST_FAIL_OP");
    }
    void TearDown() override { qunsetenv("KESTRIN_NOTES_FOLDER"); }

    // Which path, and which half of the variants (two halves keep each run short).
    int path() const { return GetParam() / 2; }
    int half() const { return GetParam() % 2; }

    struct CorpusNote {
        QString path;
        Encoding encoding;
        QByteArray original;
        QSet<QString> titles; // what its title may read as
    };

    // The names a note's title may come from: its first "# " heading, a
    // setext heading, Logseq's title property, its file name.
    static QSet<QString> titlesOf(const QString& text, const QString& base)
    {
        QSet<QString> out{base};
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(QLatin1String("# "))) {
                out.insert(lines[i].mid(2).trimmed());
                out.insert(NoteHTML::decodeEntities(lines[i].mid(2).trimmed()));
            }
            if (lines[i].startsWith(QLatin1String("title:: ")))
                out.insert(lines[i].mid(8).trimmed());
            if (i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1String("===")))
                out.insert(lines[i].trimmed());
        }
        return out;
    }

    // The variants of the half each template of a kind is laid out in, by
    // the template's place in name order: all five, or for a sample one each,
    // turned by the path so that each path meets other pairs, with every
    // variant of the half on some template of every kind.
    QList<QList<int>> variantsOf(qsizetype templates) const
    {
        QList<QList<int>> out(templates);
        if (!test::sweepSampled()) {
            for (QList<int>& v : out)
                for (int k = 0; k < 5; ++k)
                    v.append(half() * 5 + k);
            return out;
        }
        for (qsizetype k = 0; k < qMax<qsizetype>(templates, 5); ++k)
            out[k % templates].append(half() * 5 + int((k + path()) % 5));
        return out;
    }

    // Lays the variants of each template of one kind out in a folder of its own.
    QMap<QString, CorpusNote> layOut(const QString& kind, const QString& vault, const QString& prefix)
    {
        QMap<QString, CorpusNote> out;
        const QDir dir(test::testDataDir() + QStringLiteral("/vault-corpus/") + kind);
        const QStringList names = dir.entryList(QDir::Files, QDir::Name);
        const QList<QList<int>> variants = variantsOf(names.size());
        for (qsizetype t = 0; t < names.size(); ++t) {
            const QString path = dir.filePath(names[t]);
            const QString text = QString::fromUtf8(readAll(path));
            const QFileInfo fi(path);
            for (const int k : variants[t]) {
                const Variant& v = kVariants[k];
                const Encoded e = encodeVariant(text, v);
                const QString rel = prefix + QLatin1String(v.name) + QLatin1Char('/') + fi.fileName();
                writeBytes(vault + QLatin1Char('/') + rel, e.bytes);
                out.insert(
                    rel, {vault + QLatin1Char('/') + rel, e.encoding, e.bytes, titlesOf(text, fi.completeBaseName())});
            }
        }
        return out;
    }

    void run(const QString& kind, const QString& prefix, bool logseq, Tally& tally)
    {
        const QString vault = tmp.file(kind);
        QDir().mkpath(vault);
        if (logseq) {
            writeBytes(vault + "/logseq/config.edn", "{:meta/version 1}\n");
            QDir().mkpath(vault + "/journals");
        } else {
            writeBytes(vault + "/.obsidian/app.json", "{}\n");
        }
        const QMap<QString, CorpusNote> corpus = layOut(kind, vault, prefix);
        laidOut += int(corpus.size());
        qputenv("KESTRIN_NOTES_FOLDER", vault.toUtf8());

        const QList<RawNote> raws = await(NotesImporter::readAll());
        ASSERT_EQ(raws.size(), corpus.size());
        QSet<QString> seen;
        QString folderId;
        for (const RawNote& raw : raws) {
            Note note;
            note.id = raw.id;
            note.title = raw.title;
            note.folder = raw.folder;
            note.folderId = raw.folderId.value_or(QString());
            if (raw.folder == prefix + QLatin1String(kVariants[half() * 5].name))
                folderId = note.folderId;
            QString rel;
            for (auto it = corpus.cbegin(); it != corpus.cend(); ++it)
                if (QFileInfo(it.key()).path() == raw.folder && it->titles.contains(raw.title))
                    rel = it.key();
            ASSERT_FALSE(rel.isEmpty()) << raw.folder.toStdString() << " " << raw.title.toStdString();
            ASSERT_FALSE(seen.contains(rel)) << rel.toStdString();
            seen.insert(rel);
            if (path() != 7)
                runPath(path(), rel, note, corpus[rel], tally);
        }
        // The titles once in each kind of vault.
        if (path() == 7 && half() == int(logseq))
            runCreates(vault, folderId, logseq, tally);
    }

    int laidOut = 0; // notes laid out in both vaults

    void runPath(int path, const QString& rel, const Note& note, const CorpusNote& c, Tally& tally);
    void runCreates(const QString& vault, const QString& folderId, bool logseq, Tally& tally);
};

} // namespace

namespace {

bool attempt(QCoro::Task<RawNote>&& task)
{
    try {
        await(std::move(task));
        return true;
    } catch (const std::exception&) {
        return false; // refused: what it wrote (nothing) is checked by the caller
    }
}

qsizetype commonStart(const QByteArray& a, const QByteArray& b)
{
    qsizetype p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p])
        ++p;
    return p;
}

// One path on one note of a corpus laid out for that path alone.
void VaultCorpusTest::runPath(int path, const QString& rel, const Note& note, const CorpusNote& c, Tally& tally)
{
    const QByteArray& original = c.original;
    const QByteArray tuesday = encodedWord("Tuesday", c.encoding);
    const QByteArray thursday = encodedWord("Thursday", c.encoding);
    ASSERT_EQ(original.count(tuesday), 1) << rel.toStdString();
    QByteArray edited = original;
    edited.replace(tuesday, thursday);
    const QString originalText = decodeAs(original, c.encoding);

    const NotesBridge::Snapshot base = await(NotesBridge::read(note));
    const QString draft = NoteHTML::toPlainText(base.html);
    ASSERT_TRUE(draft.contains("Tuesday")) << rel.toStdString() << "\n" << draft.toStdString();
    const QString oneWord = QString(draft).replace("Tuesday", "Thursday");

    switch (path) {
    case 0: { // the editor's save with one word changed
        const bool done = attempt(NotesBridge::set(note, NoteHTML::fromPlainText(oneWord, true)));
        tally.add(rel, outside(readAll(c.path), done ? edited : original), !done);
        break;
    }
    case 1: { // a save with no change writes nothing
        const bool done = attempt(NotesBridge::set(note, NoteHTML::fromPlainText(draft, true)));
        tally.add(rel, outside(readAll(c.path), original), !done);
        break;
    }
    case 2: { // Ask's update: the word changed and a line added after it
        QStringList lines = draft.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains("Tuesday")) {
                lines[i].replace("Tuesday", "Thursday");
                lines.insert(i + 1, "Follow up with Dana.");
                break;
            }
        const bool done = attempt(NotesBridge::set(note, NoteHTML::fromPlainText(lines.join('\n'), true)));
        const QByteArray updated = readAll(c.path);
        const auto allowed = [](const QString& line, bool inserted) {
            return line.contains("Thursday")
                   || (inserted && (line.contains("Follow up with Dana.") || line.trimmed().isEmpty()));
        };
        tally.add(rel,
                  done ? changedOutside(originalText, decodeAs(updated, c.encoding), allowed)
                       : outside(updated, original),
                  !done);
        break;
    }
    case 3: { // make links clickable: only bare addresses become links
        const std::optional<NoteHTML::Linkified> linked = NoteHTML::linkify(base.html);
        if (!linked || linked->links == 0) {
            tally.add(rel, outside(readAll(c.path), original), true);
            break;
        }
        const bool done = attempt(NotesBridge::set(note, linked->html));
        const QByteArray written = readAll(c.path);
        QString after = decodeAs(written, c.encoding);
        static const QRegularExpression made(QStringLiteral("\\[([^\\]\\n]+)\\]\\((https?://[^)\\s]+)\\)"));
        for (auto it = made.globalMatch(after); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!originalText.contains(m.captured(0)))
                after.replace(m.captured(0), m.captured(1));
        }
        tally.add(rel, outside(encodeAs(after, c.encoding), original), !done || written == original);
        break;
    }
    case 4: { // undo as the store does it: read, then write back the text read before
        attempt(NotesBridge::set(note, NoteHTML::fromPlainText(oneWord, true)));
        await(NotesBridge::read(note));
        const bool done = attempt(NotesBridge::set(note, base.html));
        tally.add(rel, outside(readAll(c.path), original), !done);
        break;
    }
    case 5: { // undo after another program changed the file: that change stays
        if (!attempt(NotesBridge::set(note, NoteHTML::fromPlainText(oneWord, true)))) {
            tally.add(rel, outside(readAll(c.path), original), true);
            break;
        }
        const QByteArray now = readAll(c.path);
        const qsizetype mark = c.encoding == Encoding::utf16 ? 2 : c.encoding == Encoding::utf8Mark ? 3 : 0;
        QByteArray line =
            encodeAs("Edited elsewhere.\n", c.encoding == Encoding::utf8Mark ? Encoding::utf8 : c.encoding);
        if (c.encoding == Encoding::utf16)
            line = line.mid(2);
        const QByteArray other = now.left(mark) + line + now.mid(mark);
        writeBytes(c.path, other);
        await(NotesBridge::read(note));
        const bool undone = attempt(NotesBridge::set(note, base.html));
        const QByteArray after = readAll(c.path);
        QByteArray reversed = other;
        reversed.replace(thursday, tuesday);
        tally.add(rel, qMin(outside(after, other), outside(after, reversed)), !undone || after == other);
        break;
    }
    case 6: { // an append of typed text: the file's bytes stay, the text is added as typed
        QCoro::Task<RawNote> appending =
            NotesBridge::append(note, "<div><br></div>" + NoteHTML::fromPlainText(kTyped, false));
        const bool done = attempt(std::move(appending));
        const QByteArray appended = readAll(c.path);
        qsizetype lost = original.size() - commonStart(appended, original);
        const QString added = decodeAs(appended, c.encoding).mid(originalText.size());
        for (const QString& typed : kTyped.split('\n'))
            if (done && !added.contains(typed))
                lost += typed.size();
        tally.add(rel, lost, !done);
        break;
    }
    default: break;
    }
}

void VaultCorpusTest::runCreates(const QString& vault, const QString& folderId, bool logseq, Tally& tally)
{
    const auto files = [&] {
        QSet<QString> out;
        QDirIterator it(vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.insert(it.next());
        return out;
    };
    const QStringList typed = kTyped.split('\n');
    for (const QString& title : kTitles) {
        const QSet<QString> before = files();
        const bool done = attempt(NotesBridge::create(folderId, NoteHTML::fromPlainText(title + "\n" + kTyped, true)));
        const QSet<QString> made = files() - before;
        if (!done || made.size() != 1) {
            tally.add(title, made.size(), true);
            continue;
        }
        const QString heading = title.trimmed();
        const QByteArray expected = logseq
                                        ? ("title:: " + heading + "\n- " + typed[0] + "\n  " + typed[1] + "\n").toUtf8()
                                        : ("# " + heading + "\n\n" + typed.join('\n') + "\n").toUtf8();
        tally.add(title, outside(readAll(*made.begin()), expected));
    }
}

TEST_P(VaultCorpusTest, ChangesNothingOutsideTheChange)
{
    Tally tally;
    run("obsidian", QString(), false, tally);
    run("logseq", "pages/", true, tally);
    if (test::sweepSampled())
        std::printf("a sample of the corpus: %d notes\n", laidOut);
    std::printf("%-36s %6s %8s %10s %10s\n", "path, half of the variants", "runs", "outside", "runs>0", "declined");
    std::printf("%-34s %d %6d %8lld %10d %10d\n", kPaths[path()], half(), tally.notes,
                static_cast<long long>(tally.bytes), tally.touched, tally.declined);
    for (const QString& w : tally.worst)
        std::printf("    %s\n", qPrintable(w));
    std::fflush(stdout);
    EXPECT_EQ(tally.bytes, 0);
    // A sample holds each template of both vaults, and each variant of the half in each.
    EXPECT_GE(laidOut, test::sweepSampled() ? 17 + 4 + 1 : 105);
    if (path() == 7) {
        EXPECT_GE(tally.notes, 20);
    } else {
        EXPECT_EQ(tally.notes, laidOut);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, VaultCorpusTest, ::testing::Range(0, 16), [](const auto& info) {
    std::string n = std::string(kPaths[info.param / 2]) + (info.param % 2 ? " B" : " A");
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

} // namespace
