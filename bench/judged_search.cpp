// How well the local search finds the note a question means, language by
// language: the judged sets of tests/data/judged (notes written in English,
// German, French and Spanish, questions written before any search) and the
// demo library's English questions. For each, the top-1 count, the top-3
// count and the mean reciprocal rank of Kestrin's local search (the tool's
// `search --local`), of its words alone (the full-text half), and of a plain
// FTS5 BM25 query of the question's words over the same table.
//
//   bench_judged_search [path to tests/data]
#include "BenchSupport.h"
#include "BuildPaths.h"
#include "JudgedSets.h"

#include "notes/bridge/DemoLibrary.h"
#include "cli/LocalSearch.h"

#include <QCoreApplication>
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
    }
    return 0;
}
