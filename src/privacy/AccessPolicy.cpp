// Reading and writing access.json, and the hidden-folder test its readers apply.
#include "privacy/AccessPolicy.h"

#include "base/DataDir.h"
#include "base/FileError.h"
#include "base/InstallLayout.h"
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
#include <cstring>
#include <vector>

#include <pwd.h>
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
    if (f.status == SmallFile::Status::refused) {
        // A link may still hide folders (a person's dotfiles often are
        // links): what it hides stays hidden, nothing more is taken from it.
        Reading r{{}, f.problem};
        const SmallFile linked = SmallFile::read(path, kMostBytes, SmallFile::Links::follow);
        if (linked.status == SmallFile::Status::read)
            r.policy = narrowed(fromJson(linked.bytes));
        return r;
    }
    const AccessPolicy read = fromJson(f.bytes);
    if (f.owner != ::geteuid())
        return {narrowed(read), QStringLiteral("it belongs to another account")};
    if ((f.mode & (S_IWGRP | S_IWOTH)) != 0)
        return {narrowed(read), QStringLiteral("other accounts can change it")};
    return {read, {}};
}

AccessPolicy::Places AccessPolicy::placesFor(bool installed, const QString& accountHome, const QString& settingsFile,
                                             const QString& dataFolder)
{
    if (!installed)
        return {QFileInfo(settingsFile).dir().filePath(kFileName), QDir(dataFolder).filePath(kFileName)};
    if (accountHome.isEmpty() || QDir::isRelativePath(accountHome))
        return {};
    const QString home = QDir::cleanPath(accountHome);
    return {home + QStringLiteral("/.config/Kestrin/") + kFileName,
            home + QStringLiteral("/.local/share/Kestrin/") + kFileName};
}

QString AccessPolicy::accountHome()
{
    // getpwuid_r: the tool's threads may look up accounts at the same time.
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

namespace {

AccessPolicy::Places places()
{
    return AccessPolicy::placesFor(InstallLayout::isInstalled(), AccessPolicy::accountHome(),
                                   Settings::defaultFilePath(), DataDir::appFolder());
}

} // namespace

QString AccessPolicy::path() { return places().file; }

AccessPolicy::Reading AccessPolicy::read()
{
    const Places at = places();
    if (at.file.isEmpty())
        return {};
    struct stat st {};
    if (::lstat(QFile::encodeName(at.file).constData(), &st) != 0 && errno == ENOENT && at.older != at.file)
        return readFrom(at.older);
    return readFrom(at.file);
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
    // A link in the file's place is replaced, never written through: what it
    // leads to may be anyone's, and a link is never trusted.
    struct stat st {};
    const bool link = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    const QString written = link ? path + QStringLiteral(".new") : path;
    QSaveFile f(written);
    if (!f.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Could not save the access settings to %1: %2.").arg(path, f.errorString()));
    // The owner's alone, whatever the folder's permissions.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray data = toJson();
    if (!writeAll(f, data) || !f.commit())
        throw FileError(QStringLiteral("Could not save the access settings to %1: %2.").arg(path, f.errorString()));
    if (link && ::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        QFile::remove(written);
        throw FileError(QStringLiteral("Could not save the access settings to %1: %2.")
                            .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
}

void AccessPolicy::save() const
{
    const QString file = path();
    if (file.isEmpty())
        throw FileError(QStringLiteral("Could not save the access settings: this account has no home folder."));
    DataDir::makeOwnerOnlyPath(QFileInfo(file).path());
    saveTo(file);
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
