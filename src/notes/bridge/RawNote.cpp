// A raw note to and from the JSON the notes host speaks.
#include "notes/bridge/RawNote.h"

#include "base/DecodeError.h"

#include <QJsonValue>

namespace kestrin {

namespace {

// A JSON null counts as present, so it is reported as "not text" rather than missing. An empty
// string is accepted.
QString requiredString(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        throw DecodeError(QStringLiteral("The data couldn’t be read because the key “%1” is missing.").arg(key));
    if (!v.isString())
        throw DecodeError(QStringLiteral("The data couldn’t be read because the value for “%1” is not text.").arg(key));
    return v.toString();
}

} // namespace

// The first bad field throws, so the caller gets a whole note or none. Keys not read here are
// ignored.
RawNote RawNote::fromJson(const QJsonObject& o)
{
    RawNote r;
    r.id = requiredString(o, "id");
    r.title = requiredString(o, "title");
    r.body = requiredString(o, "body");
    r.folder = requiredString(o, "folder");
    // Absent and null both leave folderId unset, and text sets it, even when empty. Another type,
    // such as the number 7, throws rather than passing for "no folder id".
    const QJsonValue fid = o.value(QLatin1String("folderId"));
    if (fid.isString())
        r.folderId = fid.toString();
    else if (!fid.isUndefined() && !fid.isNull())
        throw DecodeError(QStringLiteral("The data couldn’t be read because the value for “folderId” is not text."));
    r.created = requiredString(o, "created");
    r.modified = requiredString(o, "modified");
    const QJsonValue file = o.value(QLatin1String("file"));
    if (file.isString())
        r.file = file.toString();
    else if (!file.isUndefined() && !file.isNull())
        throw DecodeError(QStringLiteral("The data couldn’t be read because the value for “file” is not text."));
    // Each key is paired with a pointer to its field in r, so both get the same check. Absent or
    // null leaves the field as constructed.
    for (const auto& [key, field] : {std::pair{"aliases", &r.aliases}, std::pair{"description", &r.description}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString())
            *field = v.toString();
        else if (!v.isUndefined() && !v.isNull())
            throw DecodeError(
                QStringLiteral("The data couldn’t be read because the value for “%1” is not text.").arg(key));
    }
    return r;
}

QJsonObject RawNote::toJson() const
{
    QJsonObject o{
        {"id", id}, {"title", title}, {"body", body}, {"folder", folder}, {"created", created}, {"modified", modified},
    };
    // Tests whether a value is set, not whether it has text: an empty folderId is still written,
    // and so reads back as set. Empty aliases and description are left out instead.
    if (folderId)
        o.insert("folderId", *folderId);
    if (file)
        o.insert("file", *file);
    if (!aliases.isEmpty())
        o.insert("aliases", aliases);
    if (!description.isEmpty())
        o.insert("description", description);
    return o;
}

} // namespace kestrin
