// Reading and writing access.json, and the hidden-folder test its readers apply.
#include "privacy/AccessPolicy.h"

#include "base/DataDir.h"
#include "base/FileError.h"
#include "base/Settings.h"
#include "base/SmallFile.h"
#include "base/WriteAll.h"
#include "text/CaseFold.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// A policy is a few folder names: anything larger is not one.
constexpr qint64 kMostBytes = 64 * 1024;

// What a file that can't be trusted may still say: only what narrows.
AccessPolicy narrowed(const AccessPolicy& p)
{
    AccessPolicy n;
    n.excludeFolders = p.excludeFolders;
    return n;
}

} // namespace

AccessPolicy::Reading AccessPolicy::readFrom(const QString& path)
{
    const SmallFile f = SmallFile::read(path, kMostBytes, SmallFile::Links::refuse);
    if (f.status == SmallFile::Status::missing)
        return {};
    if (f.status == SmallFile::Status::refused)
        return {{}, f.problem};
    const AccessPolicy read = fromJson(f.bytes);
    if (f.owner != ::geteuid())
        return {narrowed(read), QStringLiteral("it belongs to another account")};
    if ((f.mode & (S_IWGRP | S_IWOTH)) != 0)
        return {narrowed(read), QStringLiteral("other accounts can change it")};
    return {read, {}};
}

QString AccessPolicy::path() { return QFileInfo(Settings::defaultFilePath()).dir().filePath(kFileName); }

AccessPolicy::Reading AccessPolicy::read()
{
    const QString file = path();
    struct stat st {};
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0 && errno == ENOENT) {
        const QString older = QDir(DataDir::appFolder()).filePath(kFileName);
        if (older != file)
            return readFrom(older);
    }
    return readFrom(file);
}

AccessPolicy AccessPolicy::loadFrom(const QString& path)
{
    const Reading r = readFrom(path);
    return r.distrust.isEmpty() ? r.policy : narrowed(r.policy);
}

AccessPolicy AccessPolicy::load()
{
    const Reading r = read();
    return r.distrust.isEmpty() ? r.policy : narrowed(r.policy);
}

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

void AccessPolicy::save() const
{
    DataDir::makeOwnerOnlyPath(QFileInfo(path()).path());
    saveTo(path());
}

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
