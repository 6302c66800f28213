// The whole `kestrin` process beside its peers, run in turn (paired) and
// repeated, warm: `search --local` beside `rg -i` over the same notes written
// out as text files, and `read <id>` beside the sqlite3 shell looking the note
// up by its primary key, and `search --local` beside the sqlite3 shell's
// FTS5 query of the same word (which does no meaning search), and beside
// sqlite3 reading every block of the codes whole (the floor under a scan of
// them through SQLite), each on a 10,000-, a 40,000- and a 100,000-note library (the last two the 10,000
// notes four and ten times over, under other ids, each copy's dates a few
// hours earlier than the one before); and at 100,000 notes the search and the
// FTS5 query again with their files dropped from the page cache before every
// run. Each program runs as a whole process of its own, its time, processor
// time and peak memory from wait4 (see runProcess). The libraries' dates run
// to today (see BenchLibraries.h). With --baseline=PATH (an older build of
// kestrin) the same searches run with that build too: each search and read of
// it beside this build's, paired, and the growth per note of both (time and
// peak memory between the two sizes).
//
// The libraries come from SyntheticLibrary with real sentence vectors; they
// are built once under <build>/bench-data/ and reused by later runs.
//
//   bench_cli_search [--rounds=15] [--sizes=10000,40000,100000] [--baseline=/path/to/older/kestrin]
//                    [--kestrin=/path/to/kestrin]
#include "BenchLibraries.h"
#include "BenchSupport.h"
#include "BuildPaths.h"
#include "SyntheticLibrary.h"

#include "text/Dates.h"
#include "notes/index/CodeBlocks.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/index/SQLite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace kestrin;
using namespace kestrin::bench;

constexpr std::uint64_t kSeed = 10;
// A word some hundreds of the notes hold, as an agent would search it.
const QString kQuery = QStringLiteral("budget");

QString dataDir(int notes) { return libraryDir(notes); }
// This build's, unless --kestrin=PATH names another (an older build, run
// from a copy of the bench-data folder beside a copy of this program).
QString& kestrinPath()
{
    static QString path = QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR) + QStringLiteral("/kestrin");
    return path;
}

// The first `notes` notes of one 10,000-note library, indexed as a sync
// indexes them (vectors on every core, batched writes), and written out as
// text files for rg. Built once.
void prepare(const SyntheticLibrary& lib, int notes)
{
    const QString dir = dataDir(notes);
    if (QFile::exists(dir + QStringLiteral("/complete")))
        return;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir + QStringLiteral("/text"));
    QElapsedTimer timer;
    timer.start();
    const QList<RawNote> raw = lib.rawNotes().mid(0, notes);
    {
        NotesDB db(dir);
        for (qsizetype from = 0; from < raw.size(); from += 256) {
            const QList<RawNote> batch = raw.mid(from, 256);
            const auto prepareNote = [&db](const RawNote& n) { return Indexer::prepareNote(n, db, false); };
            const QList<NotesDB::NoteVersion> versions = QtConcurrent::blockingMapped(batch, prepareNote);
            std::lock_guard guard(db.lock);
            db.upsertAll(versions);
            std::fprintf(stderr, "indexing %lld/%d (%.0f s)\n", (long long)(from + batch.size()), notes,
                         timer.elapsed() / 1000.0);
        }
        std::lock_guard guard(db.lock);
        db.setMeta(QStringLiteral("last_sync"), text::isoUTCSeconds(QDateTime::currentDateTimeUtc()));
    }
    for (const RawNote& n : raw) {
        QFile t(dir + QStringLiteral("/text/%1.txt").arg(n.id.section(u'/', -1)));
        if (t.open(QIODevice::WriteOnly))
            t.write((n.title + u'\n' + n.body).toUtf8());
    }
    QFile(dir + QStringLiteral("/complete")).open(QIODevice::WriteOnly);
}

// A library `copies` times the size of `from`: its notes, full text and
// chunks (real vectors) again under more sets of ids, as the text files too,
// each copy's dates 8 h 25 min earlier than the one before, so that copies
// of one note are not edited at the same moment. Built once, from the
// 10,000-note one, without embedding anything.
void prepareCopies(int from, int copies)
{
    const QString dir = dataDir(from * copies);
    if (QFile::exists(dir + QStringLiteral("/complete")))
        return;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir + QStringLiteral("/text"));
    {
        NotesDB make(dir);
    } // the schema, as the programs make it
    {
        NotesDB source(dataDir(from));
    } // an older source brought up to date
    // The source's codes, each under its chunk's row and note, to be stored
    // again under each copy's.
    std::vector<CodeBlocks::Added> codes;
    {
        SQLite source(dataDir(from) + QStringLiteral("/notes.sqlite"));
        QHash<std::int64_t, QByteArray> noteOf;
        source.forEachRow(QStringLiteral("SELECT id, note_id FROM chunks"),
                          [&](const SQLRowView& row) { noteOf.insert(row.integer(0), row.bytes(1).toByteArray()); });
        source.exec(QStringLiteral("BEGIN"));
        CodeBlocks::scan(source, {}, [&](const CodeBlocks::Slot& slot) {
            codes.push_back({slot.chunk, noteOf.value(slot.chunk), slot.lang.toByteArray(), slot.codes.toByteArray()});
        });
        source.exec(QStringLiteral("COMMIT"));
        std::sort(codes.begin(), codes.end(), [](const auto& a, const auto& b) { return a.chunk < b.chunk; });
    }
    {
        SQLite sql(dir + QStringLiteral("/notes.sqlite"));
        sql.query(QStringLiteral("ATTACH DATABASE ? AS source"), {dataDir(from) + QStringLiteral("/notes.sqlite")});
        sql.exec(QStringLiteral("BEGIN"));
        for (int copy = 0; copy < copies; ++copy) {
            const QString suffix = copy == 0 ? QString() : QStringLiteral("-%1").arg(copy);
            // The full-text index follows the notes; each copy's chunks
            // keep their order under row numbers of their own.
            const std::int64_t offset = std::int64_t(copy) * 100000000;
            const int earlier = copy * 30300;
            sql.exec(QStringLiteral(
                         "INSERT INTO notes(id,title,body,folder,created,modified,folder_id,links) SELECT id||'%1', "
                         "title, body, folder, created - %3, modified - %3, folder_id, links FROM source.notes "
                         "ORDER BY rowid;"
                         "INSERT INTO chunks(id,note_id,idx,lang,text,detail) SELECT id+%2, note_id||'%1', idx, lang, "
                         "text, detail FROM source.chunks ORDER BY id;")
                         .arg(suffix)
                         .arg(offset)
                         .arg(earlier));
            std::vector<CodeBlocks::Added> copied = codes;
            for (CodeBlocks::Added& a : copied) {
                a.chunk += offset;
                a.note += suffix.toUtf8();
            }
            CodeBlocks::settle(sql, copied);
        }
        sql.exec(QStringLiteral("INSERT OR REPLACE INTO meta SELECT * FROM source.meta WHERE k='last_sync';"
                                "COMMIT; DETACH DATABASE source;"));
    }
    for (const QFileInfo& f : QDir(dataDir(from) + QStringLiteral("/text")).entryInfoList(QDir::Files))
        for (int copy = 0; copy < copies; ++copy)
            QFile::copy(f.filePath(), dir + QStringLiteral("/text/") + f.completeBaseName()
                                          + (copy == 0 ? QString() : QStringLiteral("-%1").arg(copy))
                                          + QStringLiteral(".txt"));
    QFile(dir + QStringLiteral("/complete")).open(QIODevice::WriteOnly);
}

// Drops the index's files from the page cache (what a search reads after a
// while away, or after a restart).
void evictFromPageCache(const QString& dir)
{
    for (const char* name : {"notes.sqlite", "notes.sqlite-wal", "notes.sqlite-shm"}) {
        const int fd = ::open(QFile::encodeName(dir + u'/' + QLatin1String(name)).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// An older build gets a home of its own: the packed sentence model in the
// cache folder names the model files it was made from, and two builds
// taking turns would each find the other's and pack their own anew.
QStringList toolEnvironment(int notes, const QString& home)
{
    const QString dir = dataDir(notes);
    return {QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
            QStringLiteral("HOME=") + dir + u'/' + home,
            QStringLiteral("KESTRIN_DATA_DIR=") + dir,
            QStringLiteral("XDG_DATA_HOME=") + dir + "/xdg", // no saved model key: the search stays local
            QStringLiteral("XDG_CONFIG_HOME=") + dir + "/config",
            QStringLiteral("LANG=en_US.UTF-8"),
            QStringLiteral("TZ=UTC")};
}

Side tool(const QString& program, const QString& label, int notes, const QStringList& words,
          const QString& home = QStringLiteral("home"))
{
    return {label, [=] { return runProcess(QStringList{program} + words, toolEnvironment(notes, home)); }};
}

Side olderTool(const QString& program, const QString& label, int notes, const QStringList& words)
{
    return tool(program, label, notes, words, QStringLiteral("home-older"));
}

Side peer(const QString& label, const QStringList& argv)
{
    return {label, [=] { return runProcess(argv, {QStringLiteral("PATH=") + qEnvironmentVariable("PATH")}); }};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 15;
    QString baseline;
    QList<int> libraries{10000, 40000, 100000};
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith(QLatin1String("--rounds=")))
            rounds = std::max(1, a.mid(9).toInt());
        else if (a.startsWith(QLatin1String("--sizes="))) {
            libraries.clear();
            for (const QString& n : a.mid(8).split(u','))
                if (n.toInt() % 10000 == 0 && n.toInt() > 0)
                    libraries.append(n.toInt());
        } else if (a.startsWith(QLatin1String("--baseline=")))
            baseline = a.mid(11);
        else if (a.startsWith(QLatin1String("--kestrin=")))
            kestrinPath() = a.mid(10);
    }
    for (const char* program : {"rg", "sqlite3"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            std::fprintf(stderr, "%s is needed beside kestrin\n", program);
            return 1;
        }

    const QString readID = [&] {
        const SyntheticLibrary lib = SyntheticLibrary::generate(10000, kSeed);
        prepare(lib, 10000);
        spreadPiledEdits(dataDir(10000));
        return lib.notes[2000].id; // in every library
    }();
    {
        // Under nice: the copies take minutes of the machine.
        const int was = getpriority(PRIO_PROCESS, 0);
        setpriority(PRIO_PROCESS, 0, std::max(was, 10));
        for (int n : libraries)
            if (n > 10000)
                prepareCopies(10000, n / 10000);
        setpriority(PRIO_PROCESS, 0, was);
    }
    for (int n : libraries)
        bringToToday(dataDir(n));
    const int sizes[] = {libraries.front(), libraries.back()};
    printMachine();

    // The index on disk beside the notes' text (titles and bodies as UTF-8),
    // each library opened once first, as a program would, so an older index
    // is brought up to date before it is measured.
    for (int n : libraries) {
        const QString dir = dataDir(n);
        double text = 0;
        {
            NotesDB db(dir);
            SQLite sql(db.path());
            text = sql::toDouble(sql.query(QStringLiteral("SELECT sum(length(CAST(title AS BLOB)) + "
                                                          "length(CAST(body AS BLOB))) FROM notes"))
                                     .value(0)
                                     .value(0));
        }
        double index = 0;
        for (const QString& name :
             {QStringLiteral("notes.sqlite"), QStringLiteral("notes.sqlite-wal"), QStringLiteral("notes.vectors")})
            index += double(QFileInfo(dir + u'/' + name).size());
        std::printf("index on disk, %d notes: %.1f MiB for %.1f MiB of text: %.2fx\n", n, index / kMiB, text / kMiB,
                    text > 0 ? index / text : 0.0);
    }

    for (int n : libraries) {
        const QString dir = dataDir(n);
        const Side search =
            tool(kestrinPath(), QStringLiteral("kestrin search --local"), n, {"search", "--local", kQuery});
        pairedRuns(QStringLiteral("search --local \"%1\", %2 notes").arg(kQuery).arg(n), search,
                   peer(QStringLiteral("rg -i over the notes as text files"), {"rg", "-i", kQuery, dir + "/text"}),
                   rounds);
        // The full-text half alone, as sqlite3 runs it: no meaning search.
        pairedRuns(
            QStringLiteral("search --local \"%1\" beside FTS5, %2 notes").arg(kQuery).arg(n), search,
            peer(QStringLiteral("sqlite3 FTS5 query"), {"sqlite3", "-readonly", dir + "/notes.sqlite",
                                                        "SELECT note_id FROM notes_fts WHERE notes_fts MATCH '\""
                                                            + kQuery + "\"*' ORDER BY bm25(notes_fts) LIMIT 60;"}),
            rounds);
        // The floor under a scan of the codes: sqlite3 reading every block
        // of them whole (substr reads the blob to its last byte), and
        // nothing else.
        pairedRuns(QStringLiteral("search --local \"%1\" beside sqlite3 reading every code block, %2 notes")
                       .arg(kQuery)
                       .arg(n),
                   search,
                   peer(QStringLiteral("sqlite3 reading the code blocks"),
                        {"sqlite3", "-readonly", dir + "/notes.sqlite",
                         "SELECT count(substr(data, length(data))), max(id) FROM code_blocks;"}),
                   rounds);
        pairedRuns(QStringLiteral("read <id>, %1 notes").arg(n),
                   tool(kestrinPath(), QStringLiteral("kestrin read ") + readID.section(u'/', -1), n,
                        {"read", readID.section(u'/', -1)}),
                   peer(QStringLiteral("sqlite3 primary-key lookup"),
                        {"sqlite3", "-readonly", dir + "/notes.sqlite",
                         "SELECT title, body FROM notes WHERE id='" + readID + "';"}),
                   rounds);
    }
    if (libraries.contains(100000)) {
        // Neither side finds its files in the page cache: each run starts
        // after they are dropped from it.
        const QString dir = dataDir(100000);
        const auto evicted = [dir](Side side) {
            return Side{side.name + QStringLiteral(", its files evicted"), [dir, run = side.run] {
                            evictFromPageCache(dir);
                            return run();
                        }};
        };
        pairedRuns(QStringLiteral("search --local \"%1\" beside FTS5, 100000 notes, from disk").arg(kQuery),
                   evicted(tool(kestrinPath(), QStringLiteral("kestrin search --local"), 100000,
                                {"search", "--local", kQuery})),
                   evicted(peer(QStringLiteral("sqlite3 FTS5 query"),
                                {"sqlite3", "-readonly", dir + "/notes.sqlite",
                                 "SELECT note_id FROM notes_fts WHERE notes_fts MATCH '\"" + kQuery
                                     + "\"*' ORDER BY bm25(notes_fts) LIMIT 60;"})),
                   rounds);
    }
    pairedRuns(QStringLiteral("kestrin -v (start-up alone)"),
               tool(kestrinPath(), "kestrin -v", libraries.front(), {"-v"}),
               peer(QStringLiteral("sqlite3 -version"), {"sqlite3", "-version"}), rounds);
    // The least any command but the version takes: a program that only loads
    // Qt Core and what it needs, beside the same lookup as the reads above.
    pairedRuns(QStringLiteral("Qt Core's start alone, the floor under read"),
               peer(QStringLiteral("a program that only loads Qt Core"),
                    {QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_core")}),
               peer(QStringLiteral("sqlite3 primary-key lookup"),
                    {"sqlite3", "-readonly", dataDir(10000) + "/notes.sqlite",
                     "SELECT title, body FROM notes WHERE id='" + readID + "';"}),
               rounds);

    if (!baseline.isEmpty()) {
        // Before and after: each command of the older build beside this
        // build's, paired, so both see the same load.
        for (int n : libraries) {
            const QString id = readID.section(u'/', -1);
            printMachine();
            pairedRuns(
                QStringLiteral("search --local \"%1\", %2 notes: older build beside this one").arg(kQuery).arg(n),
                olderTool(baseline, QStringLiteral("older kestrin search --local"), n, {"search", "--local", kQuery}),
                tool(kestrinPath(), QStringLiteral("this kestrin search --local"), n, {"search", "--local", kQuery}),
                rounds);
            pairedRuns(QStringLiteral("read <id>, %1 notes: older build beside this one").arg(n),
                       olderTool(baseline, QStringLiteral("older kestrin read ") + id, n, {"read", id}),
                       tool(kestrinPath(), QStringLiteral("this kestrin read ") + id, n, {"read", id}), rounds);
        }
        // Growth per note: the same search with the older build and this
        // one, paired, at both sizes.
        struct Figures {
            double ms[2] = {0, 0};
            double mib[2] = {0, 0};
        } older, now;
        for (int i = 0; i < 2; ++i) {
            const int n = sizes[i];
            std::vector<double> ta, tb, ma, mb;
            const Side a = olderTool(baseline, "older kestrin", n, {"search", "--local", kQuery});
            const Side b = tool(kestrinPath(), "this kestrin", n, {"search", "--local", kQuery});
            a.run();
            b.run();
            for (int r = 0; r < std::max(3, rounds / 3); ++r) {
                const ProcessRun x = a.run(), y = b.run();
                ta.push_back(x.ms);
                ma.push_back(x.peakMiB);
                tb.push_back(y.ms);
                mb.push_back(y.peakMiB);
            }
            older.ms[i] = spread(ta).median;
            older.mib[i] = spread(ma).median;
            now.ms[i] = spread(tb).median;
            now.mib[i] = spread(mb).median;
            std::printf("search --local, %d notes: older %.1f ms %.1f MiB, this %.1f ms %.1f MiB (medians)\n", n,
                        older.ms[i], older.mib[i], now.ms[i], now.mib[i]);
        }
        const double notes = sizes[1] - sizes[0];
        const auto perNote = [&](const Figures& f, bool memory) {
            return memory ? (f.mib[1] - f.mib[0]) * 1024.0 / notes : (f.ms[1] - f.ms[0]) * 1000.0 / notes;
        };
        const auto compare = [](const char* what, double older, double now, const char* unit) {
            // Within the noise of the runs, a growth of zero or less is none.
            if (now <= 0)
                std::printf("growth per note, %s: older %.2f %s, this none measurable\n", what, older, unit);
            else
                std::printf("growth per note, %s: older %.2f %s, this %.2f %s: %.1fx smaller\n", what, older, unit, now,
                            unit, older / now);
        };
        compare("time", perNote(older, false), perNote(now, false), "us");
        compare("peak memory", perNote(older, true), perNote(now, true), "KiB");
    }
    return 0;
}
