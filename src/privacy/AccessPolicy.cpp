// Reading and writing access.json, and the hidden-folder test its readers apply.
#include "privacy/AccessPolicy.h"

#include "base/DataDir.h"
#include "base/FileError.h"
#include "base/WriteAll.h"
#include "text/CaseFold.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace kestrin {

namespace {

const QString kFileName = QStringLiteral("access.json");

// Canonical caseless form: case folded, canonically equivalent forms equal,
// no locale, no trimming.
QString caselessKey(const QString& s) { return text::normalizeNFD(text::foldCase(text::normalizeNFD(s))); }

} // namespace

AccessPolicy AccessPolicy::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject o = doc.object();
    const QJsonValue allowWrite = o.value(QStringLiteral("allowWrite"));
    const QJsonValue excludeFolders = o.value(QStringLiteral("excludeFolders"));
    const QJsonValue redactSecrets = o.value(QStringLiteral("redactSecrets"));
    if (!allowWrite.isBool() || !excludeFolders.isArray() || !redactSecrets.isBool())
        return {};
    AccessPolicy p;
    for (const QJsonValue& v : excludeFolders.toArray()) {
        if (!v.isString())
            return {};
        p.excludeFolders.append(v.toString());
    }
    p.allowWrite = allowWrite.toBool();
    p.redactSecrets = redactSecrets.toBool();
    return p;
}

QByteArray AccessPolicy::toJson() const
{
    // QJsonObject keeps its keys sorted: allowWrite, excludeFolders, redactSecrets.
    QJsonObject o;
    o.insert(QStringLiteral("allowWrite"), allowWrite);
    o.insert(QStringLiteral("excludeFolders"), QJsonArray::fromStringList(excludeFolders));
    o.insert(QStringLiteral("redactSecrets"), redactSecrets);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

AccessPolicy AccessPolicy::loadFrom(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return fromJson(f.readAll());
}

AccessPolicy AccessPolicy::load() { return loadFrom(DataDir::url() + QLatin1Char('/') + kFileName); }

void AccessPolicy::saveTo(const QString& path) const
{
    // Written beside the file and renamed over it, so a reader in the other
    // program sees the old file or the new one, never a mix.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Could not save the access settings to %1: %2.").arg(path, f.errorString()));
    // The owner's alone, whatever the folder's permissions.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray data = toJson();
    if (!writeAll(f, data) || !f.commit())
        throw FileError(QStringLiteral("Could not save the access settings to %1: %2.").arg(path, f.errorString()));
}

void AccessPolicy::save() const { saveTo(DataDir::file(kFileName)); }

bool AccessPolicy::allows(const QString& folder) const
{
    if (excludeFolders.isEmpty())
        return true;
    const QString key = caselessKey(folder);
    for (const QString& entry : excludeFolders) {
        if (caselessKey(entry) == key)
            return false;
    }
    return true;
}

QList<Note> AccessPolicy::visibleNotes(const QList<Note>& notes) const
{
    if (excludeFolders.isEmpty())
        return notes;
    QList<QString> hidden;
    hidden.reserve(excludeFolders.size());
    for (const QString& entry : excludeFolders)
        hidden.append(caselessKey(entry));
    // Many notes share a folder: judge each name once.
    QHash<QString, bool> verdicts;
    QList<Note> out;
    out.reserve(notes.size());
    for (const Note& n : notes) {
        auto it = verdicts.constFind(n.folder);
        if (it == verdicts.cend())
            it = verdicts.insert(n.folder, hidden.contains(caselessKey(n.folder)));
        if (!it.value())
            out.append(n);
    }
    return out;
}

} // namespace kestrin
