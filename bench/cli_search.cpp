// `kestrin search --local` beside the sqlite3 shell's FTS5 query of the same
// notes returning titles and snippets, each a whole process, run in turn
// (paired) and repeated, for six shapes of query: a rare word, one common
// word, two common words, a natural question, a phrase and a word no note
// holds. The shell's FTS5 table is its own (titles and text, the index's
// tokenizer) and it does no meaning search. The question is given to it as
// its words joined by OR, the least a word index must do to answer one.
//
// Each pair runs warm, then "evicted": before every run of either side its
// files are dropped from the page cache (posix_fadvise DONTNEED on each, after
// fdatasync): for kestrin the index, the sentence model (the published files
// and the packed copy the tool maps) and the programs (kestrin, kestrin-tool.so,
// kestrin-full and the shared libraries they load); for the shell its
// database, sqlite3 and its libraries. Pages some running process has mapped
// (this benchmark's own Qt, say) stay: the system never drops those.
//
// Each shape also runs, warm, on a library of a single note beside the
// shell's query of the full library: the question loaded, embedded and
// looked up with nothing to scan, the least a search by words and meaning
// costs whatever the library's size; then the full library's search beside
// that one (what the library's size adds), and the one note's beside a
// program that only loads Qt Core (what the start costs). Each run's bytes
// read are printed beside its times: for kestrin, the index's pages (the
// sentence model and the libraries are mapped, not read).
//
// Then `read <id>` beside the shell's primary-key lookup, and the start-up
// floors. The libraries are PeopleLibraries (built once: the first run takes
// minutes at 10,000 notes, far more at 100,000). With --baseline=PATH (an
// older build of kestrin) every search runs with it too, paired with this
// build's. Each run's time, processor time and peak memory come from wait4
// (see runProcess).
//
// --shapes picks searches by name, and "read" the reads.
//
//   bench_cli_search [--rounds=11] [--sizes=10000] [--shapes=rare,common,...,read] [--no-evicted]
//                    [--baseline=/path/to/older/kestrin] [--kestrin=/path/to/kestrin]
#include "BenchSupport.h"
#include "BuildPaths.h"
#include "PeopleLibraries.h"

#include "notes/index/NotesDB.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace kestrin;
using namespace kestrin::bench;

struct Shape {
    QString name;  // "rare"
    QString query; // as a person types it to kestrin
    QString match; // the FTS5 expression the shell is given
};

QList<Shape> shapes(const CachedPeopleLibrary& lib)
{
    const QString question = QStringLiteral("what did we plan for the garden budget next week");
    QStringList orWords;
    for (const QString& w : question.split(u' '))
        orWords.append(u'"' + w + u'"');
    return {
        {QStringLiteral("rare"), lib.rareWord, u'"' + lib.rareWord + u'"'},
        {QStringLiteral("common"), QStringLiteral("budget"), QStringLiteral("\"budget\"")},
        {QStringLiteral("two-common"), QStringLiteral("garden budget"), QStringLiteral("\"garden\" \"budget\"")},
        {QStringLiteral("question"), question + u'?', orWords.join(QStringLiteral(" OR "))},
        {QStringLiteral("phrase"), QStringLiteral("\"next week\""), QStringLiteral("\"next week\"")},
        {QStringLiteral("no-match"), QStringLiteral("photosynthesis"), QStringLiteral("\"photosynthesis\"")},
    };
}

QString ftsSQL(const QString& match)
{
    QString quoted = match;
    quoted.replace(u'\'', QStringLiteral("''"));
    return QStringLiteral("SELECT title, snippet(notes, 1, '', '', '…', 16) FROM notes WHERE notes MATCH '%1' "
                          "ORDER BY rank LIMIT 10;")
        .arg(quoted);
}

// A program and the shared libraries it loads, as ldd names them.
QStringList withLibraries(const QStringList& programs)
{
    QStringList files = programs;
    static const QRegularExpression arrow(QStringLiteral("=>\\s+(/\\S+)"));
    for (const QString& program : programs) {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {program});
        ldd.waitForFinished();
        for (const QString& line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(u'\n'))
            if (const QRegularExpressionMatch m = arrow.match(line); m.hasMatch() && !files.contains(m.captured(1)))
                files.append(m.captured(1));
    }
    return files;
}

QStringList filesIn(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

void evict(const QStringList& files)
{
    for (const QString& file : files) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

Side evicted(const Side& side, std::function<QStringList()> files)
{
    return {side.name + QStringLiteral(", evicted"), [run = side.run, files] {
                evict(files());
                return run();
            }};
}

QString& kestrinPath()
{
    static QString path = QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR) + QStringLiteral("/kestrin");
    return path;
}

Side tool(const QString& program, const QString& label, const CachedPeopleLibrary& lib, const QStringList& words)
{
    const QStringList env = lib.environment();
    return {label, [=] { return runProcess(QStringList{program} + words, env); }};
}

Side peer(const QString& label, const QStringList& argv)
{
    return {label, [=] { return runProcess(argv, {QStringLiteral("PATH=") + qEnvironmentVariable("PATH")}); }};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 11;
    QString baseline;
    bool withEvicted = true;
    QStringList only;
    QList<int> sizes{10000};
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith(QLatin1String("--rounds=")))
            rounds = std::max(1, a.mid(9).toInt());
        else if (a.startsWith(QLatin1String("--sizes="))) {
            sizes.clear();
            for (const QString& n : a.mid(8).split(u','))
                if (n.toInt() > 0)
                    sizes.append(n.toInt());
        } else if (a.startsWith(QLatin1String("--shapes=")))
            only = a.mid(9).split(u',');
        else if (a == QLatin1String("--no-evicted"))
            withEvicted = false;
        else if (a.startsWith(QLatin1String("--baseline=")))
            baseline = a.mid(11);
        else if (a.startsWith(QLatin1String("--kestrin=")))
            kestrinPath() = a.mid(10);
    }
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "sqlite3 is needed beside kestrin\n");
        return 1;
    }

    const QString programDir = QFileInfo(kestrinPath()).absolutePath();
    const QStringList kestrinPrograms = withLibraries(
        {kestrinPath(), programDir + QStringLiteral("/kestrin-tool.so"), programDir + QStringLiteral("/kestrin-full")});
    const QStringList sqlitePrograms = withLibraries({sqlite3});
    const QString modelFolder = QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR "/../../share/kestrin/sentence-model");

    const Side bareCore = peer(QStringLiteral("a program that only loads Qt Core"),
                               {QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_core")});
    // Built, like the others, on first use (seconds: one note to embed).
    std::optional<CachedPeopleLibrary> oneNote;
    for (const int n : sizes) {
        const CachedPeopleLibrary lib = peopleLibrary(n);
        printMachine();
        {
            double index = 0;
            for (const QString& f : filesIn(lib.data))
                index += double(QFileInfo(f).size());
            std::printf("%d notes: index %.1f MiB, FTS5 peer %.1f MiB; rare word \"%s\"\n\n", n, index / kMiB,
                        double(QFileInfo(lib.fts).size()) / kMiB, qPrintable(lib.rareWord));
        }
        const auto kestrinFiles = [lib, kestrinPrograms, modelFolder] {
            return filesIn(lib.data) + filesIn(lib.root + QStringLiteral("/cache")) + filesIn(modelFolder)
                   + kestrinPrograms;
        };
        const auto sqliteFiles = [lib, sqlitePrograms] { return QStringList{lib.fts} + sqlitePrograms; };

        for (const Shape& shape : shapes(lib)) {
            if (!only.isEmpty() && !only.contains(shape.name))
                continue;
            const Side search = tool(kestrinPath(), QStringLiteral("kestrin search --local %1").arg(shape.query), lib,
                                     {QStringLiteral("search"), QStringLiteral("--local"), shape.query});
            const Side fts = peer(QStringLiteral("sqlite3 FTS5: %1").arg(shape.match),
                                  {sqlite3, QStringLiteral("-readonly"), lib.fts, ftsSQL(shape.match)});
            pairedRuns(QStringLiteral("%1, %2 notes, warm").arg(shape.name).arg(n), search, fts, rounds);
            if (!oneNote)
                oneNote = peopleLibrary(1);
            pairedRuns(
                QStringLiteral("%1: the floor under search (one note, nothing to scan) beside the shell at %2 notes")
                    .arg(shape.name)
                    .arg(n),
                tool(kestrinPath(), QStringLiteral("kestrin search --local %1, one note").arg(shape.query), *oneNote,
                     {QStringLiteral("search"), QStringLiteral("--local"), shape.query}),
                fts, rounds);
            // The goals' two ratios: the scan's cost (this library beside one
            // note, the same search) and the start's (one note beside a
            // program that only loads Qt Core).
            const Side oneNoteSearch =
                tool(kestrinPath(), QStringLiteral("kestrin search --local %1, one note").arg(shape.query), *oneNote,
                     {QStringLiteral("search"), QStringLiteral("--local"), shape.query});
            pairedRuns(QStringLiteral("%1: %2 notes beside one note").arg(shape.name).arg(n), search, oneNoteSearch,
                       rounds);
            pairedRuns(QStringLiteral("%1: one note beside Qt Core's start alone").arg(shape.name), oneNoteSearch,
                       bareCore, rounds);
            if (withEvicted)
                pairedRuns(QStringLiteral("%1, %2 notes, evicted").arg(shape.name).arg(n),
                           evicted(search, kestrinFiles), evicted(fts, sqliteFiles), rounds);
            if (!baseline.isEmpty())
                pairedRuns(QStringLiteral("%1, %2 notes: older build beside this one").arg(shape.name).arg(n),
                           tool(baseline, QStringLiteral("older kestrin search --local"), lib,
                                {QStringLiteral("search"), QStringLiteral("--local"), shape.query}),
                           search, rounds);
        }

        if (!only.isEmpty() && !only.contains(QStringLiteral("read")))
            continue;
        // A note in the middle of the library, by its id in the index.
        QString readID;
        {
            NotesDB db(lib.data);
            SQLite sql(db.path());
            readID = sql::toText(
                sql.query(QStringLiteral("SELECT id FROM notes ORDER BY rowid LIMIT 1 OFFSET ?"), {std::int64_t(n / 2)})
                    .value(0)
                    .value(0));
        }
        QString quotedID = readID;
        quotedID.replace(u'\'', QStringLiteral("''"));
        pairedRuns(QStringLiteral("read <id>, %1 notes").arg(n),
                   tool(kestrinPath(), QStringLiteral("kestrin read <id>"), lib, {QStringLiteral("read"), readID}),
                   peer(QStringLiteral("sqlite3 primary-key lookup"),
                        {sqlite3, QStringLiteral("-readonly"), lib.data + QStringLiteral("/notes.sqlite"),
                         QStringLiteral("SELECT title, body FROM notes WHERE id='%1';").arg(quotedID)}),
                   rounds);
        pairedRuns(QStringLiteral("Qt Core's start alone, the floor under read"), bareCore,
                   tool(kestrinPath(), QStringLiteral("kestrin read <id>"), lib, {QStringLiteral("read"), readID}),
                   rounds);
        if (!baseline.isEmpty())
            pairedRuns(QStringLiteral("read <id>, %1 notes: older build beside this one").arg(n),
                       tool(baseline, QStringLiteral("older kestrin read <id>"), lib, {QStringLiteral("read"), readID}),
                       tool(kestrinPath(), QStringLiteral("kestrin read <id>"), lib, {QStringLiteral("read"), readID}),
                       rounds);
    }
    return 0;
}
