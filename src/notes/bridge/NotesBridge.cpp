// The single-note operations: the script, the demo switch and the gate, the
// one retry for transient failures, and the recovery of a create that failed
// after Notes may already have made the note.
#include "notes/bridge/NotesBridge.h"
#include "base/Background.h"
#include "notes/bridge/Pause.h"
#include "notes/index/DBError.h"
#include "base/Demo.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/NotesGate.h"
#include "notes/bridge/Osascript.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>

using namespace std::chrono_literals;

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
      const since = Date.now() - 300000;
      const hit = folderOf(p).notes.whose({name: p.title})().find(n => n.creationDate().getTime() > since);
      return hit ? JSON.stringify(raw(hit)) : "{}";
    }
    default:
      throw new Error("unknown op " + p.op);
  }
}
)JXA");

namespace {

const QString kNotJSON = QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");

// Any JSON value, not only an object or array at the top.
QJsonValue parseReply(const QByteArray& reply)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + reply + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw DBError(kNotJSON);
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

QJsonObject findRecentArguments(const QString& folderId, const QString& title)
{
    return QJsonObject{{"op", "findRecent"}, {"folderId", folderId}, {"title", title}};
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
    return QJsonObject{{"op", "get"}, {"id", write.value(QLatin1String("id"))},
                       {"folderId", write.value(QLatin1String("folderId"))}};
}

QString serialise(const QJsonObject& arguments)
{
    return QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
}

} // namespace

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

QCoro::Task<QByteArray> launch(QString json)
{
    QCoro::Task<Osascript::Result> running = Osascript::run(processArguments(), json.toUtf8());
    const Osascript::Result r = co_await running;
    if (r.exitCode == 0)
        co_return r.out;
    throw DBError(failureMessage(Osascript::errorText(r.err)));
}

QCoro::Task<std::optional<QByteArray>> landedReply(QJsonObject write)
{
    std::optional<QByteArray> reply;
    try {
        QCoro::Task<QByteArray> reading = launch(serialise(getArguments(write)));
        reply = co_await reading;
    } catch (const std::exception&) {
    }
    if (!reply)
        throw DBError(QString::fromUtf16(kMayHaveLanded));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw DBError(QString::fromUtf16(kMayHaveLanded));
    const QString now = doc.object().value(QLatin1String("html")).toString();
    const QString sent = write.value(QLatin1String("html")).toString();
    const bool landed = opOf(write) == QLatin1String("set") ? now == sent : now.endsWith(sent);
    if (!landed)
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<QByteArray> osascript(QJsonObject arguments)
{
    std::optional<QByteArray> reply;
    try {
        QCoro::Task<QByteArray> first = launch(serialise(arguments));
        reply = co_await first;
    } catch (const std::exception& e) {
        // A create is never repeated here: it may have landed (see create()).
        if (!isTransient(e) || opOf(arguments) == QLatin1String("create"))
            throw;
    }
    if (reply)
        co_return *reply;
    // The gate stays held through the wait and the check.
    QCoro::Task<> pause = kestrin::pause(1500ms);
    co_await pause;
    const bool checkable = isCheckableWrite(arguments);
    // Notes may have carried the write out and still reported the failure:
    // sending it again would add the text twice.
    if (checkable) {
        QCoro::Task<std::optional<QByteArray>> checking = landedReply(arguments);
        const std::optional<QByteArray> landed = co_await checking;
        if (landed)
            co_return *landed;
    }
    try {
        QCoro::Task<QByteArray> second = launch(serialise(arguments));
        const QByteArray again = co_await second;
        co_return again;
    } catch (const std::exception& e) {
        if (!checkable || !isTransient(e))
            throw;
    }
    // The second try failed too: only a look at the note tells whether it landed.
    QCoro::Task<> settle = kestrin::pause(1500ms);
    co_await settle;
    QCoro::Task<std::optional<QByteArray>> checking = landedReply(arguments);
    const std::optional<QByteArray> landed = co_await checking;
    if (landed)
        co_return *landed;
    throw DBError(QString::fromUtf16(kBusy));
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
    QCoro::Task<QByteArray> script = osascript(arguments);
    const QByteArray reply = co_await script;
    co_return reply;
}

QCoro::Task<RawNote> create(QString folderId, QString html, std::optional<QString> title)
{
    const QJsonObject arguments = createArguments(folderId, html);
    try {
        QCoro::Task<QByteArray> first = run(arguments);
        const QByteArray reply = co_await first;
        co_return RawNoteJSON::decode(reply);
    } catch (const std::exception& e) {
        if (!isTransient(e))
            throw;
    }
    // Notes sometimes makes the note and still reports failure. Wait outside
    // the gate, then look for it before sending the create again.
    QCoro::Task<> pause = kestrin::pause(1500ms);
    co_await pause;
    if (title && !title->isEmpty()) {
        std::optional<RawNote> landed;
        try {
            QCoro::Task<QByteArray> find = run(findRecentArguments(folderId, *title));
            const QByteArray reply = co_await find;
            landed = RawNoteJSON::decode(reply); // "{}": nothing landed
        } catch (const std::exception&) {
        }
        if (landed)
            co_return *landed;
    }
    QCoro::Task<QByteArray> second = run(arguments);
    const QByteArray reply = co_await second;
    co_return RawNoteJSON::decode(reply);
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

QCoro::Task<RawNote> append(Note note, QString html)
{
    QCoro::Task<QByteArray> running = run(noteArguments("append", note, html));
    const QByteArray reply = co_await running;
    co_return RawNoteJSON::decode(reply);
}

QCoro::Task<RawNote> set(Note note, QString html)
{
    QCoro::Task<QByteArray> running = run(noteArguments("set", note, html));
    const QByteArray reply = co_await running;
    co_return RawNoteJSON::decode(reply);
}

QCoro::Task<void> show(Note note)
{
    QCoro::Task<QByteArray> running = run(noteArguments("show", note));
    const QJsonValue reply = parseReply(co_await running);
    if (!(reply.isObject() && reply.toObject().value(QLatin1String("shown")) == QJsonValue(true)))
        throw DBError(QString::fromUtf16(kNotSelected));
}

} // namespace kestrin::NotesBridge
