// How well the local search finds the note a question means, language by
// language: the judged sets of tests/data/judged (notes written in English,
// German, French and Spanish, questions written before any search) and the
// demo library's English questions. For each, the top-1 count, the top-3
// count and the mean reciprocal rank of Kestrin's local search (the tool's
// `search --local`), of its words alone (the full-text half), and of a plain
// FTS5 BM25 query of the question's words over the same table. Then the
// questions that share no word with their library (`<set>-meaning.tsv`):
// how many list their note in the first ten, now and under the cosine floor
// of 0.5 that meaning-only questions had before, and the nonsense set
// (`nonsense.txt`): on how many libraries each finds nothing, as it should.
// Last, notes folders read through the real notes host as a sync reads them:
// Logseq's documentation graph (tests/data/corpora/logseq-docs) with the
// questions of `logseq-questions.tsv`.
//
//   bench_judged_search [path to tests/data]
#include "BenchSupport.h"
#include "BuildPaths.h"
#include "JudgedSets.h"

#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/RawNoteJSON.h"
#include "cli/LocalSearch.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace kestrin;
using namespace kestrin::bench;

namespace {

struct Row {
    QString name;
    int questions = 0;
    JudgedScore kestrin, words, bm25;
};

qsizetype placeOf(const QStringList& ids, const QString& id) { return ids.indexOf(id) + 1; }

Row score(const QString& name, const QList<RawNote>& notes, const QList<JudgedQuestion>& questions)
{
    Row row{name, int(questions.size()), {}, {}, {}};
    QTemporaryDir dir;
    NotesDB db(dir.path());
    QHash<QString, QString> ids;
    for (const RawNote& n : notes) {
        Indexer::indexNote(n, db);
        ids.insert(n.title, n.id);
    }
    QList<Note> all;
    {
        std::lock_guard guard(db.lock);
        all = db.allNotes();
    }
    SQLite plain(dir.path() + QStringLiteral("/notes.sqlite"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const JudgedQuestion& q : questions) {
        const QString id = ids.value(q.intended);
        if (id.isEmpty())
            std::fprintf(stderr, "%s: no note titled “%s”\n", qPrintable(name), qPrintable(q.intended));
        QStringList kestrin;
        for (const cli::ScoredNote& s : cli::localSearch(q.question, all, db, 10, now))
            kestrin.append(s.note.id);
        QStringList words;
        {
            std::lock_guard guard(db.lock);
            words = db.ftsSearch(q.question, 60);
        }
        row.kestrin.add(placeOf(kestrin, id));
        row.words.add(placeOf(words, id));
        row.bm25.add(placeOf(plainBM25(plain, q.question, 60), id));
    }
    return row;
}

// The questions that share no word with the library: how many list their
// note among the first ten, as the local search ranks them and as the cosine
// floor of 0.5 would have (the notes by meaning alone, those at 0.5 or more).
void meaningOnly(const QString& name, const JudgedSet& set)
{
    QTemporaryDir dir;
    NotesDB db(dir.path());
    const QHash<QString, QString> ids = indexJudgedSet(set, db);
    QList<Note> all;
    {
        std::lock_guard guard(db.lock);
        all = db.allNotes();
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int asked = 0, sharing = 0, answered = 0, answeredByFloor = 0;
    JudgedScore rank;
    for (const JudgedQuestion& q : set.questions) {
        const QString id = ids.value(q.intended);
        QList<NotesDB::VectorHit> floored;
        {
            std::lock_guard guard(db.lock);
            if (!db.ftsSearch(q.question, 60).isEmpty()) {
                std::fprintf(stderr, "%s: “%s” shares a word with the library\n", qPrintable(name),
                             qPrintable(q.question));
                ++sharing;
                continue;
            }
            floored = db.vectorSearch(q.question, 10, 0.5f);
        }
        ++asked;
        QStringList listed;
        for (const cli::ScoredNote& s : cli::localSearch(q.question, all, db, 10, now))
            listed.append(s.note.id);
        answered += listed.contains(id);
        rank.add(placeOf(listed, id));
        answeredByFloor +=
            std::any_of(floored.cbegin(), floored.cend(), [&](const NotesDB::VectorHit& h) { return h.id == id; });
    }
    std::printf("%-22s %3d | %2d/%-2d listed, MRR %.3f | %2d/%-2d under the 0.5 floor%s\n", qPrintable(name), asked,
                answered, asked, rank.mrr(), answeredByFloor, asked,
                sharing > 0 ? qPrintable(QStringLiteral(" (%1 left out: a shared word)").arg(sharing)) : "");
}

// Each nonsense search on each library: whether it finds nothing.
void nonsense(const QList<QPair<QString, QList<RawNote>>>& libraries, const QStringList& searches)
{
    int asked = 0, empty = 0;
    QStringList listing;
    for (const auto& [name, notes] : libraries) {
        QTemporaryDir dir;
        NotesDB db(dir.path());
        for (const RawNote& n : notes)
            Indexer::indexNote(n, db);
        QList<Note> all;
        {
            std::lock_guard guard(db.lock);
            all = db.allNotes();
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QString& s : searches) {
            {
                std::lock_guard guard(db.lock);
                if (!db.ftsSearch(s, 60).isEmpty())
                    continue; // a word of it is in this library: not nonsense here
            }
            ++asked;
            if (cli::localSearch(s, all, db, 10, now).isEmpty())
                ++empty;
            else
                listing.append(name + QStringLiteral(": ") + s);
        }
    }
    std::printf("nonsense set: %d of %d searches (%lld libraries) find nothing\n", empty, asked,
                static_cast<long long>(libraries.size()));
    for (const QString& l : listing)
        std::printf("  lists notes: %s\n", qPrintable(l));
}

// Every note of the notes folder `root` as the notes host reads it for a
// sync (its state kept in `scratch`).
QList<RawNote> folderNotes(const QString& root, const QString& scratch)
{
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTRIN_DATA_DIR"), scratch);
    env.insert(QStringLiteral("KESTRIN_NOTES_FOLDER"), root);
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(KESTRIN_BUILD_PROGRAM_DIR "/kestrin-notes-host"), QStringList());
    host.write(R"({"op":"bulk"})");
    host.closeWriteChannel();
    if (!host.waitForFinished(600000) || host.exitCode() != 0) {
        std::fprintf(stderr, "the notes host failed on %s: %s\n", qPrintable(root),
                     host.readAllStandardError().constData());
        return {};
    }
    return RawNoteJSON::decodeList(host.readAllStandardOutput());
}

void print(const Row& r)
{
    const auto cell = [&](const JudgedScore& s) {
        std::printf(" | %2d/%-2d %2d/%-2d %.3f", s.first, s.questions, s.topThree, s.questions, s.mrr());
    };
    std::printf("%-22s %3d", qPrintable(r.name), r.questions);
    cell(r.kestrin);
    cell(r.words);
    cell(r.bm25);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    scratchFolder();
    const QString data = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KESTRIN_TEST_DATA_DIR);
    std::printf("%-22s %3s | %-21s | %-21s | %-21s\n", "set", "qs", "Kestrin local search", "its words alone",
                "plain FTS5 BM25");
    std::printf("%-22s %3s | %-21s | %-21s | %-21s\n", "", "", "top1  top3  MRR", "top1  top3  MRR", "top1  top3  MRR");
    for (const char* language : {"en", "de", "fr", "es"}) {
        const JudgedSet set = loadJudgedSet(data + QStringLiteral("/judged"), QString::fromLatin1(language));
        print(score(QString::fromLatin1(language), set.notes, set.questions));
    }
    for (const char* language : {"de", "fr", "es"}) {
        const JudgedSet set =
            loadJudgedSet(data + QStringLiteral("/judged"), QString::fromLatin1(language), QStringLiteral("short"));
        print(score(QString::fromLatin1(language) + QStringLiteral(" (1-2 words)"), set.notes, set.questions));
    }
    // The demo library and its questions, as the tool's demo mode has them.
    QList<RawNote> demoNotes;
    QFile demo(QStringLiteral(KESTRIN_SOURCE_DIR "/resources/demo-notes.json"));
    if (demo.open(QIODevice::ReadOnly)) {
        const QList<DemoLibrary::SampleItem> items = DemoLibrary::decodeSample(demo.readAll());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<RawNote> notes;
        for (qsizetype i = 0; i < items.size(); ++i)
            notes.append(DemoLibrary::demoRawNote(now, int(i), items[i]));
        QList<JudgedQuestion> questions;
        for (const QString& line : readUtf8(data + QStringLiteral("/judged-questions.tsv")).split(u'\n')) {
            const QStringList parts = line.split(u'\t');
            if (!line.startsWith(u'#') && parts.size() == 2)
                questions.append({parts[0], parts[1]});
        }
        print(score(QStringLiteral("en (demo library)"), notes, questions));
        demoNotes = notes;
    }

    std::printf("\nQuestions sharing no word with the library: their note in the first ten\n");
    const QString judged = data + QStringLiteral("/judged");
    QList<QPair<QString, QList<RawNote>>> libraries;
    for (const char* library : {"en", "en-eight"}) {
        const JudgedSet set = loadJudgedSet(judged, QString::fromLatin1(library), QStringLiteral("meaning"));
        meaningOnly(QString::fromLatin1(library), set);
        libraries.append({set.language, set.notes});
    }
    for (const char* language : {"de", "fr", "es"})
        libraries.append({QString::fromLatin1(language), loadJudgedSet(judged, QString::fromLatin1(language)).notes});
    if (!demoNotes.isEmpty())
        libraries.append({QStringLiteral("demo"), demoNotes});
    QStringList searches;
    for (const QString& line : readUtf8(judged + QStringLiteral("/nonsense.txt")).split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'#'))
            searches.append(line);
    nonsense(libraries, searches);

    std::printf("\nNotes folders read through the notes host\n");
    QTemporaryDir scratch;
    const QList<RawNote> logseq = folderNotes(data + QStringLiteral("/corpora/logseq-docs"), scratch.path());
    QList<JudgedQuestion> logseqQuestions;
    for (const QString& line : readUtf8(judged + QStringLiteral("/logseq-questions.tsv")).split(u'\n')) {
        const QStringList parts = line.split(u'\t');
        if (!line.startsWith(u'#') && parts.size() == 2)
            logseqQuestions.append({parts[0], parts[1]});
    }
    if (!logseq.isEmpty())
        print(score(QStringLiteral("Logseq docs"), logseq, logseqQuestions));
    return 0;
}
