// The bulk read of all notes.
#include "notes/bridge/NotesImporter.h"

#include "base/Background.h"
#include "base/Demo.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/NoteChangesDecoder.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/NotesGate.h"
#include "notes/bridge/NotesHost.h"
#include "notes/bridge/NotesHostError.h"
#include "notes/bridge/RawNoteListDecoder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include <memory>

namespace kestrin::NotesImporter {

namespace {

// Built outside the coroutine: GCC 12 miscompiles some temporaries that live across a co_await.
QByteArray bulkRequest() { return QByteArrayLiteral("{\"op\":\"bulk\"}"); }
QByteArray leftOutRequest() { return QByteArrayLiteral("{\"op\":\"leftOut\"}"); }

QByteArray changesRequest(const QString& since)
{
    return QJsonDocument(QJsonObject{{"op", "bulk"}, {"since", since}}).toJson(QJsonDocument::Compact);
}

// A failed run in the host's words; a refusal says what to check.
[[noreturn]] void throwFailure(const NotesHost::Result& r)
{
    if (const std::optional<NotesHostError> failure = NotesHost::failureOf(r)) {
        if (failure->kind() == NotesHostError::Kind::denied)
            throw NotesHostError(failure->kind(), QString::fromUtf16(NotesBridge::kAccessDenied));
        throw *failure;
    }
    throw NotesError(NotesHost::failureText(r));
}

QCoro::Task<NoteChanges> launchChanges(QString since)
{
    auto decoder = std::make_shared<NoteChangesDecoder>();
    NotesHost::OutputReader reader = [decoder](QByteArrayView piece) {
        if (piece.isEmpty())
            decoder->close();
        else
            decoder->feed(piece);
    };
    QCoro::Task<NotesHost::Result> running = NotesHost::runReading(changesRequest(since), std::move(reader));
    const NotesHost::Result r = co_await running;
    if (r.exitCode != 0)
        throwFailure(r);
    if (decoder->isComplete()) {
        NoteChanges changes = decoder->finish();
        co_return changes;
    }
    auto decode = [decoder] { return decoder->finish(); };
    QCoro::Task<NoteChanges> decoding = Background::run(std::move(decode));
    NoteChanges changes = co_await decoding;
    co_return changes;
}

} // namespace

// GCC 12 miscompiles some temporaries that live across a co_await, so the
// coroutines below keep their tasks in named locals.

QCoro::Task<QList<RawNote>> launch()
{
    // The reply is decoded note by note on the run's thread while the host
    // writes the rest, so little is left to do once it exits.
    auto decoder = std::make_shared<RawNoteListDecoder>();
    NotesHost::OutputReader reader = [decoder](QByteArrayView piece) {
        if (piece.isEmpty())
            decoder->close();
        else
            decoder->feed(piece);
    };
    QCoro::Task<NotesHost::Result> running = NotesHost::runReading(bulkRequest(), std::move(reader));
    const NotesHost::Result r = co_await running;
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
    throwFailure(r);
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

QCoro::Task<NoteChanges> readChanges(QString since)
{
    if (Demo::isOn()) {
        QCoro::Task<QList<RawNote>> reading = readAll();
        NoteChanges changes;
        changes.notes = co_await reading;
        changes.count = changes.notes.size();
        co_return changes;
    }
    NotesGate& gate = NotesGate::shared();
    co_await gate.acquire();
    NotesGateHold held(gate);
    QCoro::Task<NoteChanges> reading = launchChanges(since);
    NoteChanges changes = co_await reading;
    co_return changes;
}

QCoro::Task<std::optional<QList<LeftOutFile>>> leftOut()
{
    if (Demo::isOn())
        co_return QList<LeftOutFile>();
    NotesGate& gate = NotesGate::shared();
    co_await gate.acquire();
    NotesGateHold held(gate);
    QCoro::Task<NotesHost::Result> running = NotesHost::run(leftOutRequest());
    const NotesHost::Result r = co_await running;
    if (r.exitCode != 0 || !QJsonDocument::fromJson(r.out).isArray())
        co_return std::nullopt;
    const QList<LeftOutFile> files = LeftOutFile::fromJson(r.out);
    co_return files;
}

} // namespace kestrin::NotesImporter
