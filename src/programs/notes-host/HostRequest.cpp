// Reading a request and answering it from a library.
#include "HostRequest.h"

#include "text/Dates.h"
#include "notes/bridge/NotesHostError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

namespace kestrin::notes_host {

namespace {

NotesHostError badRequest(const QString& why) { return NotesHostError(NotesHostError::Kind::badRequest, why); }

// A request names a note made in the last five minutes unless it says since when.
constexpr qint64 kRecentMs = 300000;

qint64 sinceOf(const std::optional<QString>& since)
{
    if (!since || since->isEmpty())
        return QDateTime::currentMSecsSinceEpoch() - kRecentMs;
    const auto at = text::parseISO8601(*since);
    if (!at)
        throw badRequest(QStringLiteral("\"since\" isn't a date: ") + *since);
    return at->toMSecsSinceEpoch();
}

QByteArray landedReply(const Landed& landed)
{
    switch (landed.outcome) {
    case Landed::Outcome::yes: return "{\"landed\":\"yes\",\"note\":" + landed.note + '}';
    case Landed::Outcome::no: return "{\"landed\":\"no\"}";
    case Landed::Outcome::unknown: break;
    }
    return "{\"landed\":\"unknown\"}";
}

} // namespace

HostRequest HostRequest::read(const QByteArray& json)
{
    HostRequest r;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        r.unreadable_ = QStringLiteral("the request isn't JSON: ") + error.errorString();
    } else if (!doc.isObject()) {
        r.unreadable_ = QStringLiteral("the request isn't a JSON object");
    } else {
        r.args_ = doc.object();
        const QJsonValue op = r.args_.value(QLatin1String("op"));
        if (op.isString())
            r.op_ = op.toString();
        else
            r.unreadable_ = QStringLiteral("\"op\" must be text");
    }
    return r;
}

void HostRequest::check() const
{
    if (unreadable_)
        throw badRequest(*unreadable_);
}

bool HostRequest::answersBriefly() const
{
    return !unreadable_
           && (op_ == QLatin1String("leftOut")
               || (op_ == QLatin1String("bulk") && !args_.value(QLatin1String("since")).toString().isEmpty()));
}

QString HostRequest::text(const char* key) const
{
    const QJsonValue v = args_.value(QLatin1String(key));
    if (!v.isString())
        throw badRequest(QStringLiteral("\"%1\" must be text").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<QString> HostRequest::optionalText(const char* key) const
{
    const QJsonValue v = args_.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return text(key);
}

QStringList HostRequest::texts(const char* key) const
{
    const QJsonValue v = args_.value(QLatin1String(key));
    const auto refuse = [&] {
        return badRequest(QStringLiteral("\"%1\" must be a list of text").arg(QLatin1String(key)));
    };
    if (!v.isArray())
        throw refuse();
    QStringList out;
    for (const QJsonValue item : v.toArray()) {
        if (!item.isString())
            throw refuse();
        out.append(item.toString());
    }
    return out;
}

bool HostRequest::flag(const char* key) const
{
    const QJsonValue v = args_.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return false;
    if (!v.isBool())
        throw badRequest(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
    return v.toBool();
}

NoteRef HostRequest::note() const { return {text("id"), optionalText("folderId").value_or(QString())}; }

QByteArray answer(const HostRequest& r, NotesLibrary& library)
{
    r.check();
    const QString op = r.op();
    const QString writeId = r.optionalText("writeId").value_or(QString());
    if (op == QLatin1String("read"))
        return library.read(r.note());
    if (op == QLatin1String("get"))
        return library.get(r.note());
    if (op == QLatin1String("set")) {
        // A change of the note's own text is made only on the revision it was read at.
        const std::optional<QString> source = r.optionalText("source");
        if (source || r.flag("linkify")) {
            const std::optional<QString> revision = r.optionalText("revision");
            if (!revision)
                throw badRequest(QStringLiteral("\"revision\" must be text: a change of the source names the "
                                                "revision it was made on"));
            return source ? library.setSource(r.note(), *source, *revision, writeId)
                          : library.linkify(r.note(), *revision, writeId);
        }
        return library.set(r.note(), r.text("html"), r.flag("undo"), writeId);
    }
    if (op == QLatin1String("sources"))
        return library.sources(r.texts("ids"));
    if (op == QLatin1String("append"))
        return library.append(r.note(), r.text("html"), r.optionalText("text"), writeId);
    if (op == QLatin1String("create"))
        return library.create(r.optionalText("folderId").value_or(QString()), r.text("html"), r.optionalText("text"),
                              writeId);
    if (op == QLatin1String("show")) {
        library.show(r.note());
        return "{\"shown\":true}";
    }
    if (op == QLatin1String("delete")) {
        library.remove(r.note());
        return "{}";
    }
    if (op == QLatin1String("findRecent")) {
        const std::optional<QByteArray> hit = library.findRecent(
            r.text("folderId"), r.text("title"), r.optionalText("text"), sinceOf(r.optionalText("since")));
        return hit ? *hit : QByteArray("{}");
    }
    if (op == QLatin1String("bulk")) {
        if (const std::optional<QString> since = r.optionalText("since"))
            return library.changes(*since);
        return library.bulk();
    }
    if (op == QLatin1String("leftOut"))
        return library.leftOut();
    if (op == QLatin1String("probe"))
        return "{\"folders\":" + QByteArray::number(library.folderCount()) + '}';
    if (op == QLatin1String("landed"))
        return landedReply(library.landed(r.text("writeId")));
    throw badRequest(QStringLiteral("unknown op ") + op);
}

} // namespace kestrin::notes_host
