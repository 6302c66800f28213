// The single-note operations: the script, the demo switch and the gate, the
// one retry for transient failures, and the look at the note after any failed
// write, since Notes may have carried it out anyway.
#include "notes/bridge/NotesBridge.h"

#include "base/Background.h"
#include "base/DecodeError.h"
#include "base/Demo.h"
#include "base/Pace.h"
#include "text/Dates.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/NotesError.h"
#include "notes/bridge/NotesGate.h"
#include "notes/bridge/Osascript.h"
#include "notes/bridge/Pause.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>

namespace kestrin::NotesBridge {

// The wire contract with Apple Notes; kestrin-notes-host recognises it by this exact text.
const QString script = QString::fromUtf8(R"JXA(const N = Application("Notes");
function iso(d) {
  try { return d.toISOString(); } catch (e) { return new Date(0).toISOString(); }
}
function folderOf(p) {
  return p.folderId ? N.folders.byId(p.folderId) : null;
}
function noteOf(p) {
  const f = folderOf(p);
  return f ? f.notes.byId(p.id) : N.notes.byId(p.id);
}
function raw(n) {
  const c = n.container();
  return {id: n.id(), title: n.name(), body: n.plaintext(), folder: c.name(), folderId: c.id(),
    created: iso(n.creationDate()), modified: iso(n.modificationDate())};
}
function input() {
  ObjC.import("Foundation");
  const data = $.NSFileHandle.fileHandleWithStandardInput.readDataToEndOfFile;
  return $.NSString.alloc.initWithDataEncoding(data, $.NSUTF8StringEncoding).js;
}
function run(argv) {
  const p = JSON.parse(argv.length ? argv[0] : input());
  switch (p.op) {
    case "read": {
      const n = noteOf(p);
      return JSON.stringify({html: n.body(), modified: iso(n.modificationDate())});
    }
    case "get": {
      const n = noteOf(p);
      return JSON.stringify(Object.assign(raw(n), {html: n.body()}));
    }
    case "set": {
      const n = noteOf(p);
      n.body = p.html;
      return JSON.stringify(raw(n));
    }
    case "append": {
      const n = noteOf(p);
      n.body = n.body() + p.html;
      return JSON.stringify(raw(n));
    }
    case "create": {
      const f = folderOf(p);
      const n = N.Note({body: p.html});
      f.notes.push(n);
      return JSON.stringify(raw(n));
    }
    case "show": {
      const n = noteOf(p);
      const id = n.id();
      N.activate();
      try {
        for (const w of N.windows()) if (w.miniaturized()) w.miniaturized = false;
      } catch (e) {}
      const selected = () => {
        try { return N.selection().some(s => s.id() === id); } catch (e) { return false; }
      };
      N.show(n);
      delay(0.3);
      if (!selected()) {
        N.show(n);
        delay(0.4);
      }
      return JSON.stringify({shown: selected()});
    }
    case "delete": {
      N.delete(noteOf(p));
      return "{}";
    }
    case "findRecent": {
      const since = p.since ? Date.parse(p.since) : Date.now() - 300000;
      const same = s => String(s).replace(/\s+/g, " ").trim();
      const hit = folderOf(p).notes.whose({name: p.title})().find(n => n.creationDate().getTime() >= since
        && (p.text === undefined || same(n.plaintext()) === same(p.text)));
      return hit ? JSON.stringify(raw(hit)) : "{}";
    }
    default:
      throw new Error("unknown op " + p.op);
  }
}
)JXA");

namespace {

const QString kNotJSON = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");

// The scripting host couldn't be started: nothing ran, so nothing landed.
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

// The argument dictionaries, built outside the coroutines (see processArguments).
QJsonObject noteArguments(const char* op, const Note& note)
{
    return QJsonObject{{"op", QLatin1String(op)}, {"id", note.id}, {"folderId", note.folderId}};
}

QJsonObject noteArguments(const char* op, const Note& note, const QString& html)
{
    QJsonObject arguments = noteArguments(op, note);
    arguments.insert(QStringLiteral("html"), html);
    return arguments;
}

QJsonObject createArguments(const QString& folderId, const QString& html)
{
    return QJsonObject{{"op", "create"}, {"folderId", folderId}, {"html", html}};
}

// The note this create makes, if it landed: made in that folder no earlier
// than the attempt started, under the name Notes derives, holding its text.
QJsonObject findRecentArguments(const QString& folderId, const QString& html, const QString& since)
{
    return QJsonObject{{"op", "findRecent"},
                       {"folderId", folderId},
                       {"title", noteName(html)},
                       {"text", NoteHTML::toPlainText(html)},
                       {"since", since}};
}

// -l JavaScript -e SCRIPT; the JSON goes to standard input, since a note's
// HTML can be longer than a command line may be. Built outside the
// coroutines: GCC 12 can't take QStringLiteral arrays inside a co_await
// expression.
QStringList processArguments()
{
    return {QStringLiteral("-l"), QStringLiteral("JavaScript"), QStringLiteral("-e"), script};
}

QString opOf(const QJsonObject& arguments)
{
    const QJsonValue op = arguments.value(QLatin1String("op"));
    return op.isString() ? op.toString() : QString();
}

// The writes whose landing can be seen by reading the note back.
bool isCheckableWrite(const QJsonObject& arguments)
{
    const QString op = opOf(arguments);
    return op == QLatin1String("append") || op == QLatin1String("set");
}

QJsonObject getArguments(const QJsonObject& write)
{
    return QJsonObject{
        {"op", "get"}, {"id", write.value(QLatin1String("id"))}, {"folderId", write.value(QLatin1String("folderId"))}};
}

QByteArray serialise(const QJsonObject& arguments) { return QJsonDocument(arguments).toJson(QJsonDocument::Compact); }

// The reply last checked for a note on this thread, and that note: a write's
// reply holds the whole note's text, and the write decodes it right after the
// check. The kept reply shares its bytes, so the same data is the same reply.
struct CheckedReply {
    QByteArray reply;
    RawNote note;
};
thread_local std::optional<CheckedReply> lastChecked;

bool isSameData(const QByteArray& a, const QByteArray& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// The note a write's reply promises, if it is one; a reply that isn't means
// the outcome has to be looked up like a failure's.
std::optional<RawNote> noteOfReply(const QByteArray& reply)
{
    try {
        return RawNoteJSON::decode(reply);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isNoteReply(const QByteArray& reply)
{
    std::optional<RawNote> note = noteOfReply(reply);
    if (!note)
        return false;
    lastChecked = CheckedReply{reply, std::move(*note)};
    return true;
}

// The note of a reply, decoded once however often it was checked.
RawNote decodeNoteReply(const QByteArray& reply)
{
    if (lastChecked && isSameData(lastChecked->reply, reply)) {
        RawNote note = std::move(lastChecked->note);
        lastChecked.reset();
        return note;
    }
    return RawNoteJSON::decode(reply);
}

// The failure a write is reported with once its note says it didn't land.
NotesError notLanded(const QString& failure) { return NotesError(failure); }

// The failure of a write whose landing couldn't be looked up.
UncertainWrite uncertain(bool transient)
{
    return UncertainWrite(QString::fromUtf16(transient ? kMayHaveLanded : kMayHaveLandedAfterFailure));
}

// What a look at the note after a failed write found.
enum class Outcome { landed, notLanded, unknown };
struct Look {
    Outcome outcome = Outcome::unknown;
    QByteArray reply; // the note as it is now, when the write landed
};

// An append landed when its HTML follows what the note held before (with
// anything written since after it), else when the note ends with it.
bool appendLanded(const QString& now, const QString& sent, const std::optional<QString>& before)
{
    if (before && now.startsWith(*before))
        return now.size() > before->size() && now.indexOf(sent, before->size()) >= 0;
    return now.endsWith(sent);
}

} // namespace

QString noteName(const QString& html) { return noteNameOfText(NoteHTML::toPlainText(html)); }

QString noteNameOfText(const QString& plain)
{
    // Line by line, without splitting what may be megabytes into lines.
    for (qsizetype start = 0; start <= plain.size();) {
        qsizetype end = plain.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = plain.size();
        const QStringView line = QStringView(plain).mid(start, end - start).trimmed();
        if (!line.isEmpty())
            return line.toString();
        start = end + 1;
    }
    return QStringLiteral("New Note");
}

QString failureMessage(const QString& t)
{
    if (t.contains(QLatin1String("-1743")))
        return QString::fromUtf16(kAccessDenied);
    if (t.contains(QLatin1String("-10000")) || t.contains(QLatin1String("-1712")))
        return QString::fromUtf16(kBusy);
    if (t.contains(QLatin1String("-1728")) || t.contains(QStringLiteral("Can’t get")))
        return QString::fromUtf16(kNoLongerExists);
    return t;
}

bool isTransient(const std::exception& error)
{
    const QString d = describe(error);
    return d.contains(QLatin1String("-10000")) || d.contains(QLatin1String("-1712"))
           || d.contains(QLatin1String("handler failed"));
}

// GCC 12 miscompiles some temporaries that live across a co_await, so the
// coroutines below keep their arguments and tasks in named locals.

QCoro::Task<QByteArray> launch(QByteArray json)
{
    std::optional<Osascript::Result> r;
    try {
        QCoro::Task<Osascript::Result> running = Osascript::run(processArguments(), std::move(json));
        r = co_await running;
    } catch (const std::exception& e) {
        throw NotStarted(describe(e));
    }
    if (r->exitCode == 0)
        co_return r->out;
    throw NotesError(failureMessage(Osascript::failureText(*r)));
}

namespace {

// The wait before a transient failure is looked into or sent again: Notes
// is given time to finish what it was busy with (tests shorten it).
std::chrono::milliseconds retryPause() { return std::chrono::milliseconds(Pace::scaled(1500)); }

// Reads the note a failed append or set was sent to and tells whether the
// write is there.
QCoro::Task<Look> lookAtNote(QJsonObject write, std::optional<QString> before)
{
    Look look;
    std::optional<QByteArray> reply;
    try {
        QCoro::Task<QByteArray> reading = launch(serialise(getArguments(write)));
        reply = co_await reading;
    } catch (const std::exception& e) {
        // A note that isn't there holds no change.
        if (describe(e) == QString::fromUtf16(kNoLongerExists))
            look.outcome = Outcome::notLanded;
    }
    if (!reply)
        co_return look;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !isNoteReply(*reply))
        co_return look;
    const QString now = doc.object().value(QLatin1String("html")).toString();
    const QString sent = write.value(QLatin1String("html")).toString();
    const bool landed = opOf(write) == QLatin1String("set") ? now == sent : appendLanded(now, sent, before);
    look.outcome = landed ? Outcome::landed : Outcome::notLanded;
    if (landed)
        look.reply = *reply;
    co_return look;
}

// Looks for the note a failed create may have made (see findRecentArguments).
QCoro::Task<Look> lookForCreated(QString folderId, QString html, QString since)
{
    Look look;
    std::optional<QByteArray> reply;
    try {
        QCoro::Task<QByteArray> finding = run(findRecentArguments(folderId, html, since));
        reply = co_await finding;
    } catch (const std::exception&) {
        // No reply: the look is reported as undecided below.
    }
    if (!reply)
        co_return look;
    if (isNoteReply(*reply)) {
        look.outcome = Outcome::landed;
        look.reply = *reply;
        co_return look;
    }
    // "{}": no such note. Anything else says nothing either way.
    const QJsonDocument doc = QJsonDocument::fromJson(*reply);
    if (doc.isObject() && doc.object().isEmpty())
        look.outcome = Outcome::notLanded;
    co_return look;
}

} // namespace

// A write is sent again only after a look at the note showed it didn't land:
// Notes may carry a write out and still report a failure, of any kind. When
// the look fails too, the failure says the change may have been made.
QCoro::Task<QByteArray> osascript(QJsonObject arguments, std::optional<QString> before)
{
    const bool checkable = isCheckableWrite(arguments);
    QString failure;
    bool transient = false;
    try {
        QCoro::Task<QByteArray> first = launch(serialise(arguments));
        const QByteArray reply = co_await first;
        if (!checkable || isNoteReply(reply))
            co_return reply;
        failure = kNotJSON;
    } catch (const NotStarted&) {
        throw;
    } catch (const std::exception& e) {
        // A create is never repeated here: it may have landed (see create()).
        transient = isTransient(e);
        if (!checkable && (!transient || opOf(arguments) == QLatin1String("create")))
            throw;
        failure = describe(e);
    }
    // The gate stays held through the wait and the look.
    if (transient) {
        QCoro::Task<> pause = kestrin::pause(retryPause());
        co_await pause;
    }
    if (checkable) {
        QCoro::Task<Look> looking = lookAtNote(arguments, before);
        const Look look = co_await looking;
        if (look.outcome == Outcome::landed)
            co_return look.reply;
        if (look.outcome == Outcome::unknown)
            throw uncertain(transient);
        if (!transient)
            throw notLanded(failure);
    }
    try {
        QCoro::Task<QByteArray> second = launch(serialise(arguments));
        const QByteArray again = co_await second;
        if (!checkable || isNoteReply(again))
            co_return again;
        failure = kNotJSON;
        transient = false;
    } catch (const NotStarted&) {
        throw;
    } catch (const std::exception& e) {
        if (!checkable)
            throw;
        transient = isTransient(e);
        failure = describe(e);
    }
    if (transient) {
        QCoro::Task<> settle = kestrin::pause(retryPause());
        co_await settle;
    }
    QCoro::Task<Look> looking = lookAtNote(arguments, before);
    const Look look = co_await looking;
    if (look.outcome == Outcome::landed)
        co_return look.reply;
    if (look.outcome == Outcome::unknown)
        throw uncertain(transient);
    throw notLanded(failure);
}

QCoro::Task<QByteArray> run(QJsonObject arguments, std::optional<QString> before)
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
    QCoro::Task<QByteArray> script = osascript(arguments, before);
    const QByteArray reply = co_await script;
    co_return reply;
}

QCoro::Task<RawNote> create(QString folderId, QString html)
{
    const QJsonObject arguments = createArguments(folderId, html);
    // Notes stamps the note it makes with a time no earlier than this.
    const QString since = text::isoUTCMillis(QDateTime::currentDateTimeUtc());
    // Notes sometimes makes the note and still reports a failure: a create is
    // sent again only when a look for the note found none, and a note is
    // reported only when it is the one this create made.
    QString failure;
    bool transient = false;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            QCoro::Task<QByteArray> creating = run(arguments);
            const QByteArray reply = co_await creating;
            // Decoded once: the reply holds the whole note's text.
            if (std::optional<RawNote> note = noteOfReply(reply))
                co_return std::move(*note);
            failure = kNotJSON;
            transient = false;
        } catch (const NotStarted&) {
            throw;
        } catch (const std::exception& e) {
            failure = describe(e);
            transient = isTransient(e);
        }
        // Wait outside the gate, so other scripts run meanwhile.
        if (transient) {
            QCoro::Task<> pause = kestrin::pause(retryPause());
            co_await pause;
        }
        QCoro::Task<Look> looking = lookForCreated(folderId, html, since);
        const Look look = co_await looking;
        if (look.outcome == Outcome::landed)
            co_return decodeNoteReply(look.reply);
        if (look.outcome == Outcome::unknown)
            throw uncertain(transient);
        if (!transient)
            break;
    }
    throw notLanded(failure);
}

QCoro::Task<Snapshot> read(Note note)
{
    QCoro::Task<QByteArray> running = run(noteArguments("read", note));
    const QJsonValue reply = parseReply(co_await running);
    Snapshot s;
    if (!reply.isObject())
        co_return s;
    const QJsonObject o = reply.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!it.value().isString())
            co_return s; // not all texts: counts as an empty object
    s.html = o.value(QLatin1String("html")).toString();
    s.modified = o.value(QLatin1String("modified")).toString();
    co_return s;
}

QCoro::Task<RawNote> append(Note note, QString html, std::optional<QString> before)
{
    QCoro::Task<QByteArray> running = run(noteArguments("append", note, html), before);
    const QByteArray reply = co_await running;
    co_return decodeNoteReply(reply);
}

QCoro::Task<RawNote> set(Note note, QString html)
{
    QCoro::Task<QByteArray> running = run(noteArguments("set", note, html));
    const QByteArray reply = co_await running;
    co_return decodeNoteReply(reply);
}

QCoro::Task<void> show(Note note)
{
    QCoro::Task<QByteArray> running = run(noteArguments("show", note));
    const QJsonValue reply = parseReply(co_await running);
    if (!(reply.isObject() && reply.toObject().value(QLatin1String("shown")) == QJsonValue(true)))
        throw NotesError(QString::fromUtf16(kNotSelected));
}

} // namespace kestrin::NotesBridge
