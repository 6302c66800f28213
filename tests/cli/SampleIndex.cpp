// The sample index of the tool tests.
#include "SampleIndex.h"

#include "text/Dates.h"
#include "notes/bridge/RawNote.h"
#include "notes/index/Embedder.h"
#include "notes/index/NotesDB.h"

#include <mutex>

namespace kestrin::test {

// Fills a NotesDB with fixed sample notes whose ages count back from the moment of building, so
// tests can check times without a fixed clock. The list holds the texts and ages; the builder
// turns each entry into a RawNote, stores it with its chunks and tags while it holds the
// database's lock, and hands back the moment the ages were counted from.
QList<Sample> samples()
{
    return {
        {"p101",
         "Call with Sam",
         "Call with Sam\nWe agreed to keep the starter plan at the old price until June.",
         "Work",
         2 * 3600,
         {"pricing", "calls"}},
        {"p102", "Pricing decision", "Pricing decision\nRaise the pro plan price in March, after the survey.", "Work",
         3 * 86400},
        {"p103", "Plans 2025", "Plans 2025", "Work", 10 * 86400},
        {"p104", "Ideas", "Ideas\nA garden shed with a green roof.", "Home", 86400 + 60},
        {"p105", "Ideas", "Ideas\nA tool that reads notes aloud.", "Workshop", 20 * 86400},
        {"p106", "Wi-Fi", "Wi-Fi\nRouter password: Tr0ub4dor-Horse-9x!\nGuest network is open.", "Home", 5 * 86400},
        {"p107", "Bank", "Bank\nAccount number 12345678, pricing of the savings plan.", "Private", 4 * 3600},
        {"p108", "Pancakes", "Pancakes\n\uFFFC\nFlour, eggs, milk.\uFFFC", "Recipes", 30 * 86400},
        {"p109", "Grandma's soup", "Grandma's soup\nCarrots and leeks.", "Recipes old", 400 * 86400},
        {"p110", "Shopping", "Shopping\nEggs", "Home", 40 * 86400},
        {"p111", "Shopping list", "Shopping list\nMilk", "Home", 41 * 86400},
    };
}

QDateTime buildSampleIndex(const QString& folder)
{
    // Going through whole seconds drops the milliseconds, so a test can compare the answered time
    // with times kept to the second.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    NotesDB db(folder);
    std::lock_guard guard(db.lock);
    for (const Sample& s : samples()) {
        RawNote n;
        n.id = idBase + s.shortId;
        n.title = s.title;
        n.body = s.body;
        n.folder = s.folder;
        n.folderId = "folder-" + s.folder;
        // For p101 the age is 2 * 3600, so it was modified two hours before now and created 24
        // hours earlier still.
        const QDateTime modified = now.addSecs(-s.ageSeconds);
        // Real sentence vectors, as the indexer stores them, so searches by
        // meaning have something to find.
        QList<NotesDB::EmbeddedChunk> chunks;
        // A piece that gets no vector is left out; the note is stored all the same, with fewer
        // chunks or none.
        for (const QString& piece : Embedder::chunks(s.title, s.body, 600, 40))
            if (auto e = Embedder::vector(piece))
                chunks.append({e->language, piece, std::move(e->vector)});
        db.upsert(n, modified.addDays(-1), modified, {}, chunks);
        db.setTags(n.id, s.tags);
    }
    // The same moment as the modification of p101, the youngest sample, so no sample is newer than
    // the last sync.
    db.setMeta("last_sync", text::isoUTCSeconds(now.addSecs(-2 * 3600)));
    return now;
}

} // namespace kestrin::test
