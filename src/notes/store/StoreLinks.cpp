// The store's automatic link expansion: after a sync (or when the user turns
// it on), new notes with web links get an "About the links" section written
// into the note itself, one note at a time, each marked done in the index.
//
// A note must never get the section twice, even when two stores, the note
// view or another process work at once. Three things hold that: one run at a
// time in the whole program, each note claimed in the index before its pages
// are read, and the note's text in the notes host checked again on the very
// snapshot that the section is appended to.
#include "base/Background.h"
#include "base/Error.h"
#include "base/Settings.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "notes/web/LinkEnricher.h"
#include "notes/web/LinkSummaries.h"

#include <QPointer>

#include <mutex>

namespace kestrin {

namespace {

// True while any store of this program runs an expansion (main thread only).
bool expansionRunning = false;

QString quoted(const QString& title) { return QChar(0x201C) + title + QChar(0x201D); }

} // namespace

QCoro::Task<bool> Store::appendLinkSection(QString section, Note note)
{
    // The steps of append, with one more look at the note as the notes library
    // holds it now: a section added meanwhile (by the note view, another
    // device or another run) means there is nothing to add.
    const NotesBridge::Snapshot snap = co_await NotesBridge::read(note);
    if (NoteHTML::toPlainText(snap.html).contains(LinkSummaries::kHeading))
        co_return false;
    const QString html = QStringLiteral("<div><br></div>") + NoteHTML::fromPlainText(section, false);
    const RawNote raw = co_await writeBackedUp(note, snap.html, html, true);
    co_await applyWritten(raw);
    co_return true;
}

QCoro::Task<void> Store::enrichLinks()
{
    if (!Settings::shared().boolValue(QStringLiteral("links.enrich"), false) || !db_ || expanding_ || expansionRunning)
        co_return;
    expanding_ = true;
    expansionRunning = true;
    QPointer<Store> self(this);
    // Clears both marks on every way out, also when the store goes away.
    struct Running {
        QPointer<Store> store;
        ~Running()
        {
            expansionRunning = false;
            if (store)
                store->expanding_ = false;
        }
    } running{self};

    const QString before = status_;
    const std::shared_ptr<NotesDB> db = db_;
    const WebPage::Reach reach = linkReach_;
    const QList<Note> candidates = notes_;

    auto pick = [db, candidates] { return LinkEnricher::dueNotes(candidates, *db); };
    QList<Note> due;
    try {
        due = co_await Background::run(std::move(pick));
    } catch (...) {
        due.clear();
    }
    if (!self)
        co_return;
    const int count = int(std::min<qsizetype>(due.size(), 20));

    int expanded = 0;
    for (int i = 0; i < count; ++i) {
        const Note note = due[i];
        setStatus(QStringLiteral("Expanding links in ") + quoted(note.title) + QChar(0x2026));
        const QString doneKey = QStringLiteral("links.done:") + note.id;

        // The claim: whoever writes the key first deals with the note.
        auto claim = [db, doneKey] {
            std::lock_guard guard(db->lock);
            return db->claimMeta(doneKey, QStringLiteral("0"));
        };
        bool claimed = false;
        try {
            claimed = co_await Background::run(std::move(claim));
        } catch (...) {
            claimed = false;
        }
        if (!self)
            co_return;
        if (!claimed)
            continue;

        co_await LinkEnricher::fetchSummaries(note, *db, reach);
        auto build = [db, note] { return LinkSummaries::section(note, *db); };
        std::optional<QString> section;
        try {
            section = co_await Background::run(std::move(build));
        } catch (...) {
            section.reset();
        }
        if (!self)
            co_return;

        if (section) {
            try {
                if (co_await appendLinkSection(*section, note))
                    ++expanded;
            } catch (const std::exception& e) {
                if (!self)
                    co_return;
                setError(QStringLiteral("Couldn't add link summaries to ") + quoted(note.title) + QStringLiteral(": ")
                         + describe(e));
            }
            if (!self)
                co_return;
        }

        auto mark = [db, doneKey] {
            std::lock_guard guard(db->lock);
            db->setMeta(doneKey, QStringLiteral("1"));
        };
        try {
            co_await Background::run(std::move(mark));
        } catch (...) {
            // Unmarked, the pass runs again next time; its work is kept.
        }
        if (!self)
            co_return;
    }

    reload();
    if (expanded == 0)
        setStatus(before);
    else
        setStatus(before + QStringLiteral(" ") + QChar(0x00B7) + QStringLiteral(" expanded links in ")
                  + QString::number(expanded) + QStringLiteral(" new note")
                  + (expanded == 1 ? QString() : QStringLiteral("s")));
}

} // namespace kestrin
