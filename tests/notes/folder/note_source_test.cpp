// A note's own text through the real kestrin-notes-host on a real folder:
// `read` and `sources` serve the file's text, its revision and its bare
// addresses; `set` with a source writes only what changed while the file is
// still at that revision, with "linkify" makes bare addresses links. Over
// both corpora (vault-corpus in every line-end and encoding variant, Logseq's
// documentation graph each note in one) a one-word edit changes exactly that
// word's bytes, the same source writes nothing, and a stale revision refuses.
#include "text/TextEncoding.h"
#include "notes/folder/MarkdownLinkify.h"
#include "support/FileBytes.h"
#include "support/FileFacts.h"
#include "support/SweepSample.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrin;

namespace {

using test::readAll;
using test::utf16le;
using test::writeBytes;

// The revision is the SHA-1 of the raw bytes, mark and line ends included, so two files with the
// same text but other line ends have different revisions. The tests work it out themselves instead
// of taking the host's word for it.
QString revisionOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QString lineFeeds(QString s)
{
    // CRLF has to go first: with the lone CR replaced before it, "a\r\nb" would turn into two line
    // breaks instead of one.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// A file's change time and inode: both move with any write.
struct Stamp {
    ino_t inode = 0;
    qint64 mtimeNs = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// A file that can't be looked at gives the zero Stamp, which differs from that of a file on disk.
Stamp stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Seconds are widened to 64 bits before they are multiplied, then the nanoseconds are added: 5
    // s and 7 ns give 5000000007.
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The line-end and encoding forms people's notes come in.
enum class Encoding { utf8, utf8Mark, utf16, cp1252 };
struct Variant {
    const char* name;
    // Several line ends are separated by a "|", which layOut splits on.
    const char* ends; // cycled through, line by line
    Encoding encoding;
    bool lastLineEnded;
};
// The corpus test picks a row with k % 10, so the number of rows and that 10 have to stay equal: a
// row beyond the tenth would be used by shard 0 alone, and with fewer rows the index would run
// past the end.
const Variant kVariants[] = {
    {"lf", "\n", Encoding::utf8, true},
    {"crlf", "\r\n", Encoding::utf8, true},
    {"mixed", "\r\n|\n", Encoding::utf8, true},
    {"old-mac", "\r", Encoding::utf8, true},
    {"bom", "\n", Encoding::utf8Mark, true},
    {"utf16-bom-crlf", "\r\n", Encoding::utf16, true},
    {"utf16-bom", "\n|\r\n", Encoding::utf16, false},
    {"cp1252", "\n", Encoding::cp1252, true},
    {"cp1252-crlf", "\r\n", Encoding::cp1252, false},
    {"no-last-eol", "\n|\r\n|\r\n", Encoding::utf8, false},
};

// A note laid out in a variant: its text with those line ends, and the bytes.
struct Laid {
    QString path;
    // The byte-order mark is not part of this text; it is found in bytes only.
    QString text; // as the file holds it, line ends and all
    QByteArray bytes;
    // The encoding really used, which can differ from the variant's when layOut falls back to
    // UTF-8.
    Encoding encoding;
    // Encodes without a mark, so that it serves for a piece of the text as well as the whole: the
    // corpus test uses it to turn character positions into byte positions.
    QByteArray encode(const QString& s) const
    {
        switch (encoding) {
        case Encoding::utf16: return utf16le(s);
        // Text the code page can't hold would come out empty here; layOut tests for that first and
        // switches such a note to UTF-8.
        case Encoding::cp1252: return text::encode(s, "windows-1252").value_or(QByteArray());
        case Encoding::utf8:
        case Encoding::utf8Mark: break;
        }
        return s.toUtf8();
    }
    // These lengths must match the marks layOut writes, since the corpus test adds them to find
    // the byte where an edit begins.
    qsizetype markSize() const { return encoding == Encoding::utf16 ? 2 : encoding == Encoding::utf8Mark ? 3 : 0; }
};

// Rewrites a text in the variant's line ends and encoding, writes it to path, and returns both the
// text and the bytes, so that a test can compare the host's answers with either.
Laid layOut(const QString& path, QString text, const Variant& v)
{
    // All closing line feeds go first, so that lastLineEnded alone decides how the file ends:
    // "a\n\n" is laid out as "a" plus one line end, or as plain "a".
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (v.lastLineEnded)
        text += QLatin1Char('\n');
    const QStringList ends = QString::fromLatin1(v.ends).split(QLatin1Char('|'));
    QString ended;
    int line = 0;
    // The line number, taken modulo the list of ends, picks each line's end. With "\n|\r\n|\r\n"
    // the first line gets LF, the next two CRLF, and the fourth LF again.
    for (const QChar c : text)
        ended += c == QLatin1Char('\n') ? ends[line++ % ends.size()] : QString(c);
    Laid l{path, ended, {}, v.encoding};
    // A text the code page can't hold (or that reads as another) stays UTF-8.
    if (v.encoding == Encoding::cp1252 && (!text::encode(ended, "windows-1252") || ended.contains(QChar(0x2014))))
        l.encoding = Encoding::utf8;
    // The mark follows the encoding settled on above: FF FE for little-endian UTF-16, EF BB BF for
    // the marked UTF-8, and none for the rest.
    l.bytes = l.encoding == Encoding::utf16      ? QByteArray("\xff\xfe", 2)
              : l.encoding == Encoding::utf8Mark ? QByteArray("\xef\xbb\xbf")
                                                 : QByteArray();
    l.bytes += l.encode(ended);
    writeBytes(path, l.bytes);
    return l;
}

// Gives each test its own temporary vault and data folders, and talks to the host through ask. The
// host learns of these folders from the environment, so SetUp has to run before the first request.
class NoteSource : public ::testing::Test {
protected:
    test::TempDir tmp;

    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", tmp.file("data").toUtf8());
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        qputenv("KESTRIN_NOTES_FOLDER", vault().toUtf8());
        // Values inherited from the shell or left behind by another test would otherwise be passed
        // on to the host.
        for (const char* v : {"KESTRIN_NOTES_HOST_FAIL", "KESTRIN_NOTES_HOST_FAIL_OP", "KESTRIN_NOTES_HOST_HOLD"})
            qunsetenv(v);
    }
    // The environment belongs to the whole test process, so the folder set here is cleared before
    // other tests run.
    void TearDown() override { qunsetenv("KESTRIN_NOTES_FOLDER"); }

    QString vault(const QString& rel = {}) const { return tmp.file(rel.isEmpty() ? "vault" : "vault/" + rel); }

    // What came back from one run: the exit code, the JSON value printed on success, and the
    // error's code and message on failure.
    struct Reply {
        int status = -1;
        QJsonValue value;
        QString error, message; // of a failure
        // A missing field, or a value that is no object, gives an undefined value, which
        // toString() turns into an empty text and toInt() into 0.
        QJsonValue operator[](const char* key) const { return value[QLatin1String(key)]; }
    };
    // Each request is a run of the program of its own, with the current environment. What one
    // request leaves for a later one, such as the read that an HTML edit needs first, therefore
    // has to outlive the process.
    static Reply ask(const QJsonObject& request)
    {
        const test::ProcessResult r =
            test::runProgram(test::programPath("kestrin-notes-host"), {}, QProcessEnvironment::systemEnvironment(),
                             QJsonDocument(request).toJson(QJsonDocument::Compact));
        // The brackets make the output a one-element array, so that a reply of whatever JSON kind
        // can be parsed as a document. With no output the array is empty and the value undefined.
        Reply out{r.exitCode, QJsonDocument::fromJson("[" + r.out + "]").array().at(0), {}, {}};
        // On failure the host writes an object with error and message to its error output; if
        // there is no such object, both texts stay empty.
        const QJsonObject failure = QJsonDocument::fromJson(r.err).object();
        out.error = failure.value("error").toString();
        out.message = failure.value("message").toString();
        return out;
    }

    // Every note's id by its file.
    static QMap<QString, QString> idsByFile()
    {
        // The keys are paths relative to the vault, such as "Sub/C.txt". The bulk request also
        // makes the host look at the folder, so files have to be written before this is called.
        QMap<QString, QString> out;
        for (const QJsonValue n : ask({{"op", "bulk"}}).value.toArray())
            out.insert(n["file"].toString(), n["id"].toString());
        return out;
    }
};

// ---- The ops, one behaviour each -------------------------------------------

TEST_F(NoteSource, ReadServesTheFilesOwnTextItsRevisionAndItsBareAddresses)
{
    // One file with a mark, CRLF, a lone CR and LF: the source comes back without the mark and
    // with LF throughout, while the revision still covers the bytes as they are on disk.
    const QByteArray plan = "\xef\xbb\xbf# Plan\r\n\r\nSee https://x.com and [[Home]].\rOld end\n";
    writeBytes(vault("Plan.md"), plan);
    writeBytes(vault("List.txt"), "Call https://x.com\n");
    const QMap<QString, QString> ids = idsByFile();

    const Reply read = ask({{"op", "read"}, {"id", ids["Plan.md"]}});
    ASSERT_EQ(read.status, 0) << read.message.toStdString();
    // The keys come sorted, so this compares the exact set of fields; a field added to the reply
    // has to be added here in its alphabetical place.
    EXPECT_EQ(read.value.toObject().keys(), (QStringList{"html", "links", "modified", "revision", "source"}));
    EXPECT_EQ(read["source"].toString(), "# Plan\n\nSee https://x.com and [[Home]].\nOld end\n");
    EXPECT_EQ(read["revision"].toString(), revisionOf(plan));
    EXPECT_EQ(read["links"].toInt(), 1);
    // A text note shows its addresses as links already.
    const Reply text = ask({{"op", "read"}, {"id", ids["List.txt"]}});
    EXPECT_EQ(text["source"].toString(), "Call https://x.com\n");
    EXPECT_EQ(text["links"].toInt(), 0);
}

TEST_F(NoteSource, SourcesServesManyNotesInOneRunLeavingOutThoseNotFound)
{
    writeBytes(vault("A.md"), "# A\n\nwww.a.org\n");
    writeBytes(vault("B.md"), "# B\r\n");
    writeBytes(vault("Gone.md"), "# Gone\n");
    writeBytes(vault("Sub/C.txt"), "C\n");
    const QMap<QString, QString> ids = idsByFile();
    // Removed only after the ids were collected, so its id is a genuine one whose file has gone.
    ASSERT_TRUE(QFile::remove(vault("Gone.md")));
    // The second kind of not found: an id of the right form, made from a real one by changing its
    // closing number, that no note has.
    const QString missing = QString(ids["A.md"]).replace(QRegularExpression("p\\d+$"), "p999");

    const Reply r = ask(
        {{"op", "sources"}, {"ids", QJsonArray{ids["Sub/C.txt"], missing, ids["A.md"], ids["Gone.md"], ids["B.md"]}}});
    ASSERT_EQ(r.status, 0) << r.message.toStdString();
    const QJsonArray list = r.value.toArray();
    ASSERT_EQ(list.size(), 3);
    // The notes found keep the order in which they were asked for, C, A, B, with no gap or
    // placeholder for the two left out.
    EXPECT_EQ(
        list[0].toObject(),
        (QJsonObject{{"id", ids["Sub/C.txt"]}, {"source", "C\n"}, {"revision", revisionOf("C\n")}, {"links", 0}}));
    EXPECT_EQ(list[1].toObject(), (QJsonObject{{"id", ids["A.md"]},
                                               {"source", "# A\n\nwww.a.org\n"},
                                               {"revision", revisionOf("# A\n\nwww.a.org\n")},
                                               {"links", 1}}));
    EXPECT_EQ(list[2]["source"].toString(), "# B\n");
    EXPECT_EQ(ask({{"op", "sources"}, {"ids", QJsonArray()}}).value.toArray(), QJsonArray());

    // A look, not a read: an edit of the HTML still needs a read first.
    const Reply set = ask({{"op", "set"}, {"id", ids["B.md"]}, {"html", "<h1>B2</h1>"}});
    EXPECT_EQ(set.error, "changed") << set.message.toStdString();
    EXPECT_EQ(readAll(vault("B.md")), "# B\r\n");
}

// What the HTML edit refused (a wiki link, bold, a table, a comment) is
// written as the person edited it; the kept version restores the bytes.
TEST_F(NoteSource, SetWithASourceWritesTheChangeOnlyAndIsUndoneByteForByte)
{
    const QByteArray before = "---\r\ntags: [a]\r\n---\r\n# Plan\r\n\r\nShip **on Tuesday** with [[Home|home]] "
                              "%%note%%\r\n\r\n| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n";
    writeBytes(vault("Plan.md"), before);
    const QString id = idsByFile()["Plan.md"];
    const Reply read = ask({{"op", "read"}, {"id", id}});
    QString source = read["source"].toString();
    // The new table row is added with a plain LF, as the source was served; the expected bytes
    // below have it with CRLF, the line end of the rows around it.
    source.replace("Tuesday", "Thursday").replace("| 1 | 2 |", "| 1 | 2 |\n| 3 | 4 |");

    const Reply set = ask(
        {{"op", "set"}, {"id", id}, {"source", source}, {"revision", read["revision"].toString()}, {"writeId", "w-1"}});
    ASSERT_EQ(set.status, 0) << set.message.toStdString();
    EXPECT_EQ(set["title"].toString(), "Plan");
    QByteArray expected = before;
    expected.replace("Tuesday", "Thursday").replace("| 1 | 2 |\r\n", "| 1 | 2 |\r\n| 3 | 4 |\r\n");
    EXPECT_EQ(readAll(vault("Plan.md")), expected);
    // The write id given with the set can be asked about afterwards, by a separate run of the
    // host.
    const Reply landed = ask({{"op", "landed"}, {"writeId", "w-1"}});
    EXPECT_EQ(landed["landed"].toString(), "yes");

    // Undo: the HTML it replaced, written back as the bytes they were.
    const Reply undo = ask({{"op", "set"}, {"id", id}, {"html", read["html"].toString()}});
    ASSERT_EQ(undo.status, 0) << undo.message.toStdString();
    EXPECT_EQ(readAll(vault("Plan.md")), before);
}

// An edit of text the note doesn't show (front matter, a block id, a
// comment) leaves its HTML as it was: the undo
// still takes it back, byte for byte, where a plain set of that HTML is the
// no change it reads as.
TEST_F(NoteSource, AnUndoTakesBackAnEditNobodySeesWhereTheSameHtmlWritesNothing)
{
    const QByteArray before = "---\r\ntags: [travel]\r\n---\r\n# Trip\r\n\r\nSee the map %%ask Ana%% ^trip1\r\n";
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"front matter", "travel", "holidays"},
        {"a block id", "trip1", "trip2"},
        {"a hidden comment", "ask Ana", "ask Rui"},
    };
    // An .obsidian folder is what marks a vault as Obsidian's, and the %%comment%% and ^block id
    // in the note are its syntax.
    writeBytes(vault(".obsidian/app.json"), "{}");
    writeBytes(vault("Trip.md"), before);
    const QString id = idsByFile()["Trip.md"];
    // Each case ends with the file back at its first bytes, which the next one relies on. The read
    // at the top of the round supplies both the revision for the edit and the HTML to go back to.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply read = ask({{"op", "read"}, {"id", id}});
        const Reply set = ask({{"op", "set"},
                               {"id", id},
                               {"source", read["source"].toString().replace(c.from, c.to)},
                               {"revision", read["revision"].toString()}});
        ASSERT_EQ(set.status, 0) << set.message.toStdString();
        const QByteArray edited = QByteArray(before).replace(c.from, c.to);
        ASSERT_EQ(readAll(vault("Trip.md")), edited);
        ASSERT_EQ(ask({{"op", "read"}, {"id", id}})["html"], read["html"]) << "the edit shows nowhere";

        // The same HTML is sent twice. Without the undo flag it equals what the note shows now, so
        // the set succeeds and leaves the edit in place; with the flag it brings back the bytes
        // from before the edit.
        const Reply plain = ask({{"op", "set"}, {"id", id}, {"html", read["html"].toString()}});
        ASSERT_EQ(plain.status, 0) << plain.message.toStdString();
        EXPECT_EQ(readAll(vault("Trip.md")), edited);
        const Reply undo = ask({{"op", "set"}, {"id", id}, {"html", read["html"].toString()}, {"undo", true}});
        ASSERT_EQ(undo.status, 0) << undo.message.toStdString();
        EXPECT_EQ(readAll(vault("Trip.md")), before);
    }
}

TEST_F(NoteSource, SetWithASourceRefusesWhatItMustNotWrite)
{
    // The accented letters are single windows-1252 bytes that don't form valid UTF-8, so this note
    // can only be read through a code page. The case with a check mark, which that code page
    // lacks, depends on it.
    writeBytes(vault("Crepes.md"), "Cr\xeapes \xe0 la cr\xe8me\nMix.\n");
    const QString id = idsByFile()["Crepes.md"];
    const QString revision = revisionOf(readAll(vault("Crepes.md")));
    const struct {
        const char* name;
        QJsonObject request;
        const char* error;
        // A part of the message, not the whole: it is looked for anywhere in the text.
        const char* says;
    } cases[] = {
        {"no revision", {{"op", "set"}, {"id", id}, {"source", "x"}}, "badRequest", "\"revision\" must be text"},
        {"linkify without a revision", {{"op", "set"}, {"id", id}, {"linkify", true}}, "badRequest", "\"revision\""},
        {"linkify not a flag", {{"op", "set"}, {"id", id}, {"linkify", "yes"}}, "badRequest", "true or false"},
        {"ids not a list", {{"op", "sources"}, {"ids", id}}, "badRequest", "list of text"},
        {"a stale revision",
         {{"op", "set"}, {"id", id}, {"source", "x"}, {"revision", revisionOf("other")}},
         "changed",
         "Crepes changed on disk since Kestrin read it. Nothing was overwritten: open the note "
         "again to get the latest version."},
        {"a character the code page lacks",
         {{"op", "set"},
          {"id", id},
          {"source", "Cr\u00eapes \u00e0 la cr\u00e8me\nMix \u2713\n"},
          {"revision", revision}},
         "failed",
         "is written in windows-1252, which can't hold some of the new text"},
        {"nothing to make a link",
         {{"op", "set"}, {"id", id}, {"linkify", true}, {"revision", revision}},
         "failed",
         "Every link in Crepes is already clickable; nothing was written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew before each request, since equal bytes alone would not show that the file had
        // been written again with the same content.
        const Stamp stamp = stampOf(vault("Crepes.md"));
        const Reply r = ask(c.request);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.says))) << r.message.toStdString();
        EXPECT_EQ(readAll(vault("Crepes.md")), "Cr\xeapes \xe0 la cr\xe8me\nMix.\n");
        EXPECT_EQ(stampOf(vault("Crepes.md")), stamp);
    }
}

TEST_F(NoteSource, LinkifyWrapsTheBareAddressesOnTheRevisionAndIsUndone)
{
    // Four addresses, of which two are in prose. The one in the code span and the one in the url::
    // property must come through unchanged.
    const QByteArray before = "# Links\r\n\r\nSee https://x.com/a, www.y.org and `https://code.z`.\r\n"
                              "url:: https://prop.erty\r\n";
    writeBytes(vault("Links.md"), before);
    writeBytes(vault("Plain.txt"), "https://x.com\n");
    const QMap<QString, QString> ids = idsByFile();
    const Reply read = ask({{"op", "read"}, {"id", ids["Links.md"]}});
    ASSERT_EQ(read["links"].toInt(), 2);

    const Reply set =
        ask({{"op", "set"}, {"id", ids["Links.md"]}, {"linkify", true}, {"revision", read["revision"].toString()}});
    ASSERT_EQ(set.status, 0) << set.message.toStdString();
    const QByteArray linked = "# Links\r\n\r\nSee <https://x.com/a>, [www.y.org](https://www.y.org) and "
                              "`https://code.z`.\r\nurl:: https://prop.erty\r\n";
    EXPECT_EQ(readAll(vault("Links.md")), linked);
    // A second time on the old revision: the file changed since.
    EXPECT_EQ(
        ask({{"op", "set"}, {"id", ids["Links.md"]}, {"linkify", true}, {"revision", read["revision"].toString()}})
            .error,
        "changed");
    // With the current revision the request gets past the check that stopped the one before it,
    // and fails for another reason: no bare address is left.
    EXPECT_EQ(ask({{"op", "set"}, {"id", ids["Links.md"]}, {"linkify", true}, {"revision", revisionOf(linked)}}).error,
              "failed");

    const Reply undo = ask({{"op", "set"}, {"id", ids["Links.md"]}, {"html", read["html"].toString()}});
    ASSERT_EQ(undo.status, 0) << undo.message.toStdString();
    EXPECT_EQ(readAll(vault("Links.md")), before);

    // A text note already shows its addresses as links, so there is nothing to write even though
    // its address is bare and the revision is right.
    const Reply text =
        ask({{"op", "set"}, {"id", ids["Plain.txt"]}, {"linkify", true}, {"revision", revisionOf("https://x.com\n")}});
    EXPECT_EQ(text.error, "failed");
    EXPECT_EQ(readAll(vault("Plain.txt")), "https://x.com\n");
}

// ---- The corpora -----------------------------------------------------------

class NoteSourceCorpus : public NoteSource, public ::testing::WithParamInterface<int> {};

// Shard 0: vault-corpus in every variant; 1 and 2: halves of Logseq's graph,
// each note in one variant.
TEST_P(NoteSourceCorpus, AOneWordEditChangesOnlyThatWordsBytes)
{
    const int shard = GetParam();
    // laid and rels are filled together and share an index; the ids asked for below follow the
    // same order, so sources[k] belongs to laid[k].
    QList<Laid> laid;
    QStringList rels;
    if (shard == 0) {
        const QDir dir(test::testDataDir() + "/vault-corpus");
        for (QDirIterator it(dir.path(), {"*.md", "*.txt"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            const QString text = QString::fromUtf8(readAll(path));
            // Each variant gets a folder of its own name, which keeps the ten copies of a note
            // apart.
            for (const Variant& v : kVariants) {
                const QString rel = QString::fromLatin1(v.name) + "/" + dir.relativeFilePath(path);
                laid.append(layOut(vault(rel), text, v));
                rels.append(rel);
            }
        }
    } else {
        const QDir dir(test::testDataDir() + "/corpora/logseq-docs");
        // Logseq keeps a graph's settings in this file, so it goes into the vault along with the
        // pages.
        writeBytes(vault("logseq/config.edn"), readAll(dir.filePath("logseq/config.edn")));
        QStringList paths;
        for (const char* pages : {"pages", "journals"})
            for (QDirIterator it(dir.filePath(pages), {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
                 it.hasNext();)
                paths.append(it.next());
        // A directory iterator promises no order. Unsorted, the halves and the variant each note
        // gets could change from one machine to the next.
        paths.sort();
        // Shard 1 takes the indexes 0, 2, 4 and shard 2 takes 1, 3, 5. As the variant is k % 10,
        // the first half meets only the even rows of the table (lf, mixed, bom and so on) and the
        // second only the odd ones.
        for (qsizetype k = shard - 1; k < paths.size(); k += 2) {
            const QString rel = dir.relativeFilePath(paths[k]);
            laid.append(layOut(vault(rel), QString::fromUtf8(readAll(paths[k])), kVariants[k % 10]));
            rels.append(rel);
        }
    }
    const QMap<QString, QString> ids = idsByFile();
    // A note the host left out would shift or empty the pairs used below, so the test stops here
    // and prints the host's own list of what it skipped.
    ASSERT_EQ(ids.size(), laid.size())
        << "left out: " << QJsonDocument(ask({{"op", "leftOut"}}).value.toArray()).toJson().toStdString();
    QJsonArray asked;
    for (const QString& rel : rels)
        asked.append(ids.value(rel));
    const QJsonArray sources = ask({{"op", "sources"}, {"ids", asked}}).value.toArray();
    ASSERT_EQ(sources.size(), laid.size());

    // Outcomes are counted rather than asserted note by note, so that one run covers the whole
    // corpus, prints its totals and names up to eight of the worst notes before it fails.
    int notes = 0, accepted = 0, sameWrote = 0, staleWrote = 0;
    qsizetype outside = 0;
    QStringList worst;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{4,}"));
    for (qsizetype k = 0; k < laid.size(); ++k) {
        // A sampled run lays out and asks for all notes but checks only each eighth.
        if (test::sweepSampled() && k % 8 != 0)
            continue;
        const Laid& l = laid[k];
        const QString id = ids.value(rels[k]);
        const QJsonObject s = sources[k].toObject();
        ++notes;
        EXPECT_EQ(s["id"].toString(), id);
        EXPECT_EQ(s["source"].toString(), lineFeeds(l.text)) << rels[k].toStdString();
        EXPECT_EQ(s["revision"].toString(), revisionOf(l.bytes));
        // The expected count comes from the text with the line ends of the file, not from the LF
        // form the host served; a text note has none.
        EXPECT_EQ(s["links"].toInt(), rels[k].endsWith(".txt") ? 0 : folder::linkifyMarkdown(l.text).links)
            << rels[k].toStdString();

        // The same source writes nothing.
        const Stamp stamp = stampOf(l.path);
        // The reply is not looked at: what counts is that neither the bytes nor the stamp moved,
        // although the source sent has LF where the file may have CRLF, CR or a mix.
        ask({{"op", "set"}, {"id", id}, {"source", s["source"]}, {"revision", s["revision"]}});
        if (readAll(l.path) != l.bytes || stampOf(l.path) != stamp)
            ++sameWrote;

        // One word, from the middle of the note on (an insertion where it has none).
        QRegularExpressionMatch m = word.match(l.text, l.text.size() / 2);
        if (!m.hasMatch())
            m = word.match(l.text);
        const qsizetype at = m.hasMatch() ? m.capturedStart() : 0;
        const QString was = m.hasMatch() ? m.captured() : QString();
        // The new word has to differ from the old one, or the edit would be no change at all.
        const QString now = was == "Thursday" ? QStringLiteral("Friday") : QStringLiteral("Thursday");
        const QString edited = l.text.left(at) + now + l.text.mid(at + was.size());
        // A character position becomes a byte position by encoding what comes before it and adding
        // the mark. Ten characters into a UTF-16 note with its mark is byte 2 + 20 = 22.
        const qsizetype byte = l.markSize() + l.encode(l.text.left(at)).size();
        // Built from the original bytes on both sides of the word, so a changed line end, mark or
        // encoding elsewhere in the note counts as a difference.
        const QByteArray expected = l.bytes.left(byte) + l.encode(now) + l.bytes.mid(byte + l.encode(was).size());
        const Reply set = ask({{"op", "set"}, {"id", id}, {"source", lineFeeds(edited)}, {"revision", s["revision"]}});
        const QByteArray after = readAll(l.path);
        qsizetype differ = 0;
        if (set.status == 0) {
            ++accepted;
            // p is the length of the common start and e that of the common end, which is bounded
            // so that it can't overlap p. For "abXcd" against an expected "abcd" both are 2, and 5
            // - 2 - 2 leaves one differing byte.
            qsizetype p = 0, e = 0;
            while (p < after.size() && p < expected.size() && after[p] == expected[p])
                ++p;
            while (e < after.size() - p && e < expected.size() - p
                   && after[after.size() - 1 - e] == expected[expected.size() - 1 - e])
                ++e;
            differ = qMax(after.size(), expected.size()) - p - e;
        } else {
            // A refused edit must leave the file alone; if it didn't, the whole file counts as
            // changed.
            differ = after == l.bytes ? 0 : after.size();
        }
        outside += differ;
        if ((set.status != 0 || differ > 0) && worst.size() < 8)
            worst.append(
                QStringLiteral("%1 (%2)").arg(rels[k], set.status == 0 ? QString::number(differ) : set.message));

        // A revision the file has left refuses, and writes nothing.
        if (set.status != 0)
            continue;
        // The accepted edit has moved the file on, so the revision served at the start is now the
        // stale one.
        const Stamp edit = stampOf(l.path);
        const Reply stale = ask({{"op", "set"}, {"id", id}, {"source", "stale"}, {"revision", s["revision"]}});
        EXPECT_EQ(stale.error, "changed") << rels[k].toStdString();
        if (readAll(l.path) != after || stampOf(l.path) != edit)
            ++staleWrote;
    }
    std::printf("shard %d: notes whose source edit is accepted: %d of %d; bytes changed outside the word: %lld; "
                "same source wrote: %d; stale revision wrote: %d\n",
                shard, accepted, notes, static_cast<long long>(outside), sameWrote, staleWrote);
    for (const QString& w : worst)
        std::printf("    %s\n", qPrintable(w));
    std::fflush(stdout);
    EXPECT_EQ(accepted, notes);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(sameWrote, 0);
    EXPECT_EQ(staleWrote, 0);
    // A floor on the notes checked, lower for a sampled run, keeps a shrunken corpus from passing
    // unnoticed.
    EXPECT_GE(notes, test::sweepSampled() ? 10 : 150);
}

// Test names may hold only letters, digits and underscores, so the shards are named
// VaultCorpusEveryVariant, LogseqDocsHalf1 and LogseqDocsHalf2.
INSTANTIATE_TEST_SUITE_P(Corpora, NoteSourceCorpus, ::testing::Values(0, 1, 2), [](const auto& info) {
    return info.param == 0 ? std::string("VaultCorpusEveryVariant") : "LogseqDocsHalf" + std::to_string(info.param);
});

} // namespace
