// The bulk read of all notes.
#include "notes/bridge/NotesImporter.h"

#include "base/Background.h"
#include "base/Demo.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/NotesGate.h"
#include "notes/bridge/Osascript.h"
#include "notes/bridge/RawNoteListDecoder.h"

#include <QMutexLocker>

#include <memory>

namespace kestrin::NotesImporter {

// Five requests for all notes rather than five per note; kestrin-notes-host
// recognises it by this exact text.
const QString script = QString::fromUtf8(R"JXA(const N = Application("Notes");
const notes = N.notes;
const out = [];

function iso(d) {
  try { return d.toISOString(); } catch (e) { return new Date(0).toISOString(); }
}

// Asking many notes at once for their container isn't supported: map ids to folders instead.
const where = new Map();
for (const f of N.folders()) {
  const name = f.name();
  const fid = f.id();
  for (const id of f.notes.id()) where.set(id, {name: name, id: fid});
}

function add(id, name, text, created, modified) {
  const w = where.get(id) || {name: "Notes", id: ""};
  out.push({
    id: id,
    title: name || "Untitled",
    body: text || "",
    folder: w.name,
    folderId: w.id,
    created: iso(created),
    modified: iso(modified)
  });
}

// One request per property for all notes; a locked note makes these fail.
let all = null;
try {
  all = [notes.id(), notes.name(), notes.plaintext(), notes.modificationDate(), notes.creationDate()];
} catch (e) {
  all = null;
}
if (all) {
  const [ids, names, texts, modified, created] = all;
  for (let i = 0; i < ids.length; i++) add(ids[i], names[i], texts[i], created[i], modified[i]);
} else {
  // One by one, instead.
  for (let i = 0; i < notes.length; i++) {
    try {
      const n = notes[i];
      add(n.id(), n.name(), n.plaintext(), n.creationDate(), n.modificationDate());
    } catch (e) {}
  }
}

JSON.stringify(out.filter(o => o.folder !== "Recently Deleted"));
)JXA");

namespace {

// Built outside the coroutine: GCC 12 can't take QStringLiteral arrays inside a co_await expression.
QStringList processArguments()
{
    return {QStringLiteral("-l"), QStringLiteral("JavaScript"), QStringLiteral("-e"), script};
}

} // namespace

// GCC 12 miscompiles some temporaries that live across a co_await, so the
// coroutines below keep their tasks in named locals.

QCoro::Task<QList<RawNote>> launch()
{
    // The reply is decoded note by note on the script's thread while the host
    // writes the rest, so little is left to do once it exits.
    auto decoder = std::make_shared<RawNoteListDecoder>();
    Osascript::OutputReader reader = [decoder](QByteArrayView piece) {
        if (piece.isEmpty())
            decoder->close();
        else
            decoder->feed(piece);
    };
    QCoro::Task<Osascript::Result> running = Osascript::runReading(processArguments(), std::move(reader));
    const Osascript::Result r = co_await running;
    if (r.exitCode == 0) {
        if (decoder->isComplete()) {
            const QList<RawNote> notes = decoder->finish();
            co_return notes;
        }
        // An unusual reply is decoded whole, off the calling thread (a window's).
        auto decode = [decoder] { return decoder->finish(); };
        QCoro::Task<QList<RawNote>> decoding = Background::run(std::move(decode));
        const QList<RawNote> notes = co_await decoding;
        co_return notes;
    }
    const QString t = Osascript::failureText(r);
    if (t.contains(QLatin1String("-1743")) || t.contains(QLatin1String("not allowed")))
        throw NotesError(QString::fromUtf16(NotesBridge::kAccessDenied));
    throw NotesError(t);
}

QCoro::Task<QList<RawNote>> readAll()
{
    if (Demo::isOn()) {
        auto loadLibrary = [] {
            QMutexLocker locked(&DemoLibrary::lock());
            return DemoLibrary::load();
        };
        QCoro::Task<QList<RawNote>> loading = Background::run(std::move(loadLibrary));
        const QList<RawNote> notes = co_await loading;
        co_return notes;
    }
    NotesGate& gate = NotesGate::shared();
    co_await gate.acquire();
    NotesGateHold held(gate);
    QCoro::Task<QList<RawNote>> reading = launch();
    const QList<RawNote> notes = co_await reading;
    co_return notes;
}

} // namespace kestrin::NotesImporter
