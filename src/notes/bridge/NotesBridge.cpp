// The single-note operations: the request, the demo switch and the gate, the
// one retry for transient failures, and the look after any failed write,
// since the host may have carried it out anyway.
#include "notes/bridge/NotesBridge.h"

#include "base/Background.h"
#include "base/DecodeError.h"
#include "base/Demo.h"
#include "base/Pace.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/NotesGate.h"
#include "notes/bridge/NotesHost.h"
#include "notes/bridge/NotesHostError.h"
#include "notes/bridge/Pause.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace kestrin::NotesBridge {

namespace {

const QString kNotJSON = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");

// The notes host couldn't be started: nothing ran, so nothing landed.
class NotStarted : public NotesError {
public:
    using NotesError::NotesError;
};

// Any JSON value, not only an object or array at the top.
QJsonValue parseReply(const QByteArray& reply)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + reply + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw DecodeError(kNotJSON);
    return doc.array().first();
}

// The requests, built outside the coroutines: GCC 12 can't take
// QStringLiteral arrays inside a co_await expression.
QJsonObject noteArguments(const char* op, const Note& note)
{
    return QJsonObject{{"op", QLatin1String(op)}, {"id", note.id}, {"folderId", note.folderId}};
}

// A write carries an id of its own, the same for its retry, by which the
// host tells afterwards whether it landed.
QString newWriteId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QJsonObject createArguments(const QString& folderId, const QString& html, const QString& typed)
{
    QJsonObject arguments{{"op", "create"}, {"folderId", folderId}, {"html", html}, {"writeId", newWriteId()}};
    if (!typed.isNull())
        arguments.insert(QStringLiteral("text"), typed);
    return arguments;
}

QJsonObject landedArguments(const QJsonObject& write)
{
    return QJsonObject{{"op", "landed"}, {"writeId", write.value(QLatin1String("writeId"))}};
}

// A reply's source, when it holds one whole: a text and its revision.
std::optional<Source> sourceOf(const QJsonObject& o)
{
    const QJsonValue text = o.value(QLatin1String("source"));
    const QJsonValue revision = o.value(QLatin1String("revision"));
    if (!text.isString() || !revision.isString() || revision.toString().isEmpty())
        return std::nullopt;
    const QJsonValue links = o.value(QLatin1String("links"));
    return Source{text.toString(), revision.toString(), links.isDouble() ? std::max(0, links.toInt()) : 0};
}

QString opOf(const QJsonObject& arguments)
{
    const QJsonValue op = arguments.value(QLatin1String("op"));
    return op.isString() ? op.toString() : QString();
}

// The writes to a note that are looked into after a failure and may be sent
// again (a create is looked into by create(), outside the gate).
bool isCheckableWrite(const QJsonObject& arguments)
{
    const QString op = opOf(arguments);
    return op == QLatin1String("append") || op == QLatin1String("set");
}

QByteArray serialise(const QJsonObject& arguments) { return QJsonDocument(arguments).toJson(QJsonDocument::Compact); }

// The reply last checked for a note on this thread, and what it said: a
// write's reply holds the whole note's text, and the write decodes it right
// after the check. The kept reply shares its bytes, so the same data is the
// same reply.
struct CheckedReply {
    QByteArray reply;
    Written written;
};
thread_local std::optional<CheckedReply> lastChecked;

bool isSameData(const QByteArray& a, const QByteArray& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// The note a write's reply promises, with the HTML it read as before when the
// reply says; none when it isn't such a reply, whose outcome then has to be
// looked up like a failure's.
std::optional<Written> writtenOfReply(const QByteArray& reply)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    try {
        Written w{RawNote::fromJson(o), std::nullopt};
        if (const QJsonValue before = o.value(QLatin1String("before")); before.isString())
            w.before = before.toString();
        return w;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isNoteReply(const QByteArray& reply)
{
    std::optional<Written> written = writtenOfReply(reply);
    if (!written)
        return false;
    lastChecked = CheckedReply{reply, std::move(*written)};
    return true;
}

// The note of a reply, decoded once however often it was checked.
Written decodeNoteReply(const QByteArray& reply)
{
    if (lastChecked && isSameData(lastChecked->reply, reply)) {
        Written written = std::move(lastChecked->written);
        lastChecked.reset();
        return written;
    }
    if (std::optional<Written> written = writtenOfReply(reply))
        return std::move(*written);
    // Not a note: the decoder says what is wrong with it.
    return Written{RawNoteJSON::decode(reply), std::nullopt};
}

// The failure a write is reported with once its note says it didn't land.
NotesError notLanded(const QString& failure) { return NotesError(failure); }

// The failure of a write whose landing couldn't be looked up.
UncertainWrite uncertain(bool transient)
{
    return UncertainWrite(QString::fromUtf16(transient ? kMayHaveLanded : kMayHaveLandedAfterFailure));
}

// What a look after a failed write found.
enum class Outcome { landed, notLanded, unknown };
struct Look {
    Outcome outcome = Outcome::unknown;
    QByteArray reply; // the note as it is now, when the write landed
};

// The host's answer to "landed": {"landed":"yes","note":NOTE}, "no" or
// "unknown". Anything else says nothing either way.
Look lookOfReply(const QByteArray& reply)
{
    Look look;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return look;
    const QString landed = doc.object().value(QLatin1String("landed")).toString();
    if (landed == QLatin1String("no")) {
        look.outcome = Outcome::notLanded;
    } else if (landed == QLatin1String("yes")) {
        const QJsonValue note = doc.object().value(QLatin1String("note"));
        const QByteArray bytes = QJsonDocument(note.toObject()).toJson(QJsonDocument::Compact);
        if (note.isObject() && isNoteReply(bytes)) {
            look.outcome = Outcome::landed;
            look.reply = bytes;
        }
    }
    return look;
}

} // namespace

QString failureMessage(const NotesHostError& failure)
{
    using Kind = NotesHostError::Kind;
    switch (failure.kind()) {
    case Kind::denied: return QString::fromUtf16(kAccessDenied);
    case Kind::busy:
    case Kind::timeout: return QString::fromUtf16(kBusy);
    case Kind::notFound: return QString::fromUtf16(kNoLongerExists);
    case Kind::locked:
    case Kind::changed:
    case Kind::failed:
    case Kind::badRequest: break;
    }
    return failure.message();
}

bool isTransient(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const NotesHostError*>(&error))
        return failure->isTransient();
    // The busy message passed on by a caller that caught it.
    return describe(error) == QString::fromUtf16(kBusy);
}

// GCC 12 miscompiles some temporaries that live across a co_await, so the
// coroutines below keep their arguments and tasks in named locals.

QCoro::Task<QByteArray> launch(QByteArray json)
{
    std::optional<NotesHost::Result> r;
    try {
        QCoro::Task<NotesHost::Result> running = NotesHost::run(std::move(json));
        r = co_await running;
    } catch (const std::exception& e) {
        throw NotStarted(describe(e));
    }
    if (r->exitCode == 0)
        co_return r->out;
    if (const std::optional<NotesHostError> failure = NotesHost::failureOf(*r))
        throw NotesHostError(failure->kind(), failureMessage(*failure));
    throw NotesError(NotesHost::failureText(*r));
}

namespace {

// The wait before a transient failure is looked into or sent again: Notes
// is given time to finish what it was busy with (tests shorten it).
std::chrono::milliseconds retryPause() { return std::chrono::milliseconds(Pace::scaled(1500)); }

// Asks the host whether a failed write landed: it reads the note's file (or
// its own store) now and compares it with what that write put in place. A
// create asks through the gate (it waits outside it); the other writes hold
// the gate already.
QCoro::Task<Look> lookAtWrite(QJsonObject write, bool throughGate)
{
    std::optional<QByteArray> reply;
    try {
        const QJsonObject landed = landedArguments(write);
        QCoro::Task<QByteArray> asking = throughGate ? run(landed) : launch(serialise(landed));
        reply = co_await asking;
    } catch (const std::exception&) {
        // No answer: the look is reported as undecided.
    }
    co_return reply ? lookOfReply(*reply) : Look{};
}

// What follows a write's failure, for every write alike: after a transient
// one a wait, then the look. The note's reply when it landed after all;
// nothing when it didn't and may be sent once more (a transient failure of
// the first try); else the failure, which says when the change may have
// been made.
QCoro::Task<std::optional<QByteArray>> afterFailedWrite(QJsonObject write, QString failure, bool transient,
                                                        bool lastTry, bool throughGate)
{
    if (transient) {
        QCoro::Task<> pause = kestrin::pause(retryPause());
        co_await pause;
    }
    QCoro::Task<Look> looking = lookAtWrite(write, throughGate);
    const Look look = co_await looking;
    if (look.outcome == Outcome::landed)
        co_return look.reply;
    if (look.outcome == Outcome::unknown)
        throw uncertain(transient);
    if (!transient || lastTry)
        throw notLanded(failure);
    co_return std::nullopt;
}

} // namespace

// One try and at most one more. A write is sent again only after the host
// said it didn't land: it may carry a write out and still report a failure,
// of any kind (or be killed before it replies). Another request is sent
// again only after a busy or timed-out failure; a create never here (see
// create()).
QCoro::Task<QByteArray> request(QJsonObject arguments)
{
    const bool checkable = isCheckableWrite(arguments);
    const bool repeatable = opOf(arguments) != QLatin1String("create");
    for (int attempt = 1;; ++attempt) {
        const bool lastTry = attempt == 2;
        QString failure;
        bool transient = false;
        try {
            QCoro::Task<QByteArray> sending = launch(serialise(arguments));
            const QByteArray reply = co_await sending;
            if (!checkable || isNoteReply(reply))
                co_return reply;
            failure = kNotJSON;
        } catch (const NotStarted&) {
            throw;
        } catch (const std::exception& e) {
            transient = isTransient(e);
            if (!checkable && (lastTry || !transient || !repeatable))
                throw;
            failure = describe(e);
        }
        if (!checkable) {
            // The gate stays held through the wait.
            QCoro::Task<> pause = kestrin::pause(retryPause());
            co_await pause;
            continue;
        }
        QCoro::Task<std::optional<QByteArray>> settling =
            afterFailedWrite(arguments, failure, transient, lastTry, /*throughGate=*/false);
        if (const std::optional<QByteArray> landed = co_await settling)
            co_return *landed;
    }
}

QCoro::Task<QByteArray> run(QJsonObject arguments)
{
    if (Demo::isOn()) {
        auto answer = [arguments] { return DemoLibrary::run(arguments); };
        QCoro::Task<QByteArray> answered = Background::run(std::move(answer));
        const QByteArray reply = co_await answered;
        co_return reply;
    }
    NotesGate& gate = NotesGate::shared();
    co_await gate.acquire();
    NotesGateHold held(gate);
    QCoro::Task<QByteArray> requesting = request(arguments);
    const QByteArray reply = co_await requesting;
    co_return reply;
}

QCoro::Task<RawNote> create(QString folderId, QString html, QString typed)
{
    const QJsonObject arguments = createArguments(folderId, html, typed);
    // The host may make the note and still report a failure: a create is sent
    // again only when the host said it didn't land, and a note is reported
    // only when it is the one this create made. It waits and looks outside
    // the gate, so other requests run meanwhile.
    for (int attempt = 1;; ++attempt) {
        QString failure;
        bool transient = false;
        try {
            QCoro::Task<QByteArray> creating = run(arguments);
            const QByteArray reply = co_await creating;
            // Decoded once: the reply holds the whole note's text.
            if (std::optional<Written> written = writtenOfReply(reply))
                co_return std::move(written->note);
            failure = kNotJSON;
        } catch (const NotStarted&) {
            throw;
        } catch (const std::exception& e) {
            failure = describe(e);
            transient = isTransient(e);
        }
        QCoro::Task<std::optional<QByteArray>> settling =
            afterFailedWrite(arguments, failure, transient, attempt == 2, /*throughGate=*/true);
        if (const std::optional<QByteArray> landed = co_await settling)
            co_return decodeNoteReply(*landed).note;
    }
}

QCoro::Task<Snapshot> read(Note note)
{
    QCoro::Task<QByteArray> running = run(noteArguments("read", note));
    const QJsonValue reply = parseReply(co_await running);
    Snapshot s;
    if (!reply.isObject())
        co_return s;
    const QJsonObject o = reply.toObject();
    const QJsonValue html = o.value(QLatin1String("html"));
    const QJsonValue modified = o.value(QLatin1String("modified"));
    // Either not a text: counts as an empty object.
    if ((!html.isUndefined() && !html.isString()) || (!modified.isUndefined() && !modified.isString()))
        co_return s;
    s.html = html.toString();
    s.modified = modified.toString();
    s.source = sourceOf(o);
    co_return s;
}

namespace {

// Every write of one note: the op, the note, a write id of its own and what
// it writes; with `before`, the host reads the note first in the same run and
// gives the HTML it read as then.
QCoro::Task<Written> writeNote(const char* op, Note note, QJsonObject what, bool before)
{
    QJsonObject arguments = noteArguments(op, note);
    for (auto it = what.constBegin(); it != what.constEnd(); ++it)
        arguments.insert(it.key(), it.value());
    arguments.insert(QStringLiteral("writeId"), newWriteId());
    if (before)
        arguments.insert(QStringLiteral("before"), true);
    QCoro::Task<QByteArray> running = run(std::move(arguments));
    const QByteArray reply = co_await running;
    co_return decodeNoteReply(reply);
}

QCoro::Task<RawNote> noteWritten(const char* op, Note note, QJsonObject what)
{
    QCoro::Task<Written> writing = writeNote(op, std::move(note), std::move(what), false);
    Written written = co_await writing;
    co_return std::move(written.note);
}

QJsonObject htmlChange(const QString& html) { return QJsonObject{{"html", html}}; }

// What a change sends, and its op.
const char* opOf(const Change& c) { return c.kind == Change::Kind::append ? "append" : "set"; }

QJsonObject argumentsOf(const Change& c)
{
    switch (c.kind) {
    case Change::Kind::set: return htmlChange(c.html);
    case Change::Kind::undo: return QJsonObject{{"html", c.html}, {"undo", true}};
    case Change::Kind::append: {
        QJsonObject what = htmlChange(c.html);
        if (!c.typed.isNull())
            what.insert(QStringLiteral("text"), c.typed);
        return what;
    }
    case Change::Kind::source: return QJsonObject{{"source", c.source}, {"revision", c.revision}};
    case Change::Kind::linkify: break;
    }
    return QJsonObject{{"linkify", true}, {"revision", c.revision}};
}

} // namespace

QCoro::Task<Written> write(Note note, Change change)
{
    return writeNote(opOf(change), std::move(note), argumentsOf(change), true);
}

QCoro::Task<RawNote> append(Note note, QString html, QString typed)
{
    Change c{Change::Kind::append, std::move(html), std::move(typed)};
    return noteWritten("append", std::move(note), argumentsOf(c));
}

QCoro::Task<RawNote> set(Note note, QString html) { return noteWritten("set", std::move(note), htmlChange(html)); }

QCoro::Task<RawNote> undo(Note note, QString html)
{
    return noteWritten("set", std::move(note), argumentsOf(Change{Change::Kind::undo, std::move(html)}));
}

QCoro::Task<QHash<QString, Source>> sources(QList<Note> notes)
{
    QHash<QString, Source> found;
    // The demo library keeps HTML: no note of it has a source.
    if (notes.isEmpty() || Demo::isOn())
        co_return found;
    QJsonArray ids;
    for (const Note& n : notes)
        ids.append(n.id);
    QCoro::Task<QByteArray> running = run(QJsonObject{{"op", "sources"}, {"ids", ids}});
    const QJsonValue reply = parseReply(co_await running);
    for (const QJsonValue v : reply.toArray()) {
        const QJsonObject o = v.toObject();
        const QJsonValue id = o.value(QLatin1String("id"));
        if (const std::optional<Source> source = sourceOf(o); source && id.isString())
            found.insert(id.toString(), *source);
    }
    co_return found;
}

QCoro::Task<RawNote> setSource(Note note, QString text, QString revision)
{
    Change c{Change::Kind::source, {}, {}, std::move(text), std::move(revision)};
    return noteWritten("set", std::move(note), argumentsOf(c));
}

QCoro::Task<RawNote> linkifySource(Note note, QString revision)
{
    Change c{Change::Kind::linkify, {}, {}, {}, std::move(revision)};
    return noteWritten("set", std::move(note), argumentsOf(c));
}

} // namespace kestrin::NotesBridge
