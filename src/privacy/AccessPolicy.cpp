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
#include <QStringDecoder>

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

QString AccessPolicy::damageIn(const QByteArray& json, AccessPolicy* into)
{
    if (json.trimmed().isEmpty())
        return QStringLiteral("it is empty");
    // Qt's parser would take a stray byte as U+FFFD: a folder name read so
    // hides no folder of the person's.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = utf8.decode(json);
    if (utf8.hasError())
        return QStringLiteral("it isn't UTF-8 text");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("it isn't valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
    if (!doc.isObject())
        return QStringLiteral("it isn't a JSON object");
    const QJsonObject o = doc.object();
    const auto switchDamage = [&o](const QString& key) -> QString {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return QStringLiteral("\u201C%1\u201D is missing").arg(key);
        if (!v.isBool())
            return QStringLiteral("\u201C%1\u201D isn't true or false").arg(key);
        return {};
    };
    const QString allowWrite = QStringLiteral("allowWrite");
    const QString excludeFolders = QStringLiteral("excludeFolders");
    const QString redactSecrets = QStringLiteral("redactSecrets");
    if (QString why = switchDamage(allowWrite); !why.isEmpty())
        return why;
    if (QString why = switchDamage(redactSecrets); !why.isEmpty())
        return why;
    const QJsonValue folders = o.value(excludeFolders);
    if (folders.isUndefined())
        return QStringLiteral("\u201C%1\u201D is missing").arg(excludeFolders);
    AccessPolicy p;
    const auto notAList = QStringLiteral("\u201C%1\u201D isn't a list of folder names").arg(excludeFolders);
    if (!folders.isArray())
        return notAList;
    for (const QJsonValue& v : folders.toArray()) {
        if (!v.isString())
            return notAList;
        p.excludeFolders.append(v.toString());
    }
    p.allowWrite = o.value(allowWrite).toBool();
    p.redactSecrets = o.value(redactSecrets).toBool();
    if (into)
        *into = std::move(p);
    return {};
}

AccessPolicy AccessPolicy::hidingAll()
{
    AccessPolicy p;
    p.hidesAll = true;
    return p;
}

AccessPolicy AccessPolicy::fromJson(const QByteArray& json)
{
    AccessPolicy p;
    return damageIn(json, &p).isEmpty() ? p : hidingAll();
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
    const auto damaged = [](const QString& distrust, const QString& why) {
        return Reading{hidingAll(), distrust, why};
    };
    if (f.status == SmallFile::Status::refused) {
        struct stat st {};
        // Not a regular file, too large, unreadable: nothing in it can be
        // trusted, and what it hides isn't known.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return damaged(f.problem, f.problem);
        // A link may still hide folders (a person's dotfiles often are
        // links): what it hides stays hidden, nothing more is taken from it.
        // One that leads nowhere readable (a drive not mounted) hides all.
        const QString distrust = QStringLiteral("it is a link");
        const SmallFile linked = SmallFile::read(path, kMostBytes, SmallFile::Links::follow);
        if (linked.status == SmallFile::Status::missing)
            return damaged(distrust, QStringLiteral("it leads to no file"));
        if (linked.status == SmallFile::Status::refused)
            return damaged(distrust, linked.problem);
        AccessPolicy read;
        if (const QString why = damageIn(linked.bytes, &read); !why.isEmpty())
            return damaged(distrust, why);
        return {narrowed(read), distrust, {}};
    }
    AccessPolicy read;
    QString distrust;
    if (f.owner != ::geteuid())
        distrust = QStringLiteral("it belongs to another account");
    else if ((f.mode & (S_IWGRP | S_IWOTH)) != 0)
        distrust = QStringLiteral("other accounts can change it");
    if (const QString why = damageIn(f.bytes, &read); !why.isEmpty())
        return damaged(distrust, why);
    if (!distrust.isEmpty())
        return {narrowed(read), distrust, {}};
    return {read, {}, {}};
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

namespace {

AccessPolicy inForce(const AccessPolicy::Reading& r)
{
    if (!r.damage.isEmpty())
        return AccessPolicy::hidingAll();
    return r.distrust.isEmpty() ? r.policy : narrowed(r.policy);
}

} // namespace

AccessPolicy AccessPolicy::loadFrom(const QString& path) { return inForce(readFrom(path)); }

AccessPolicy AccessPolicy::load() { return inForce(read()); }

void AccessPolicy::saveTo(const QString& path) const
{
    // Written beside the file and renamed over it, so a reader in the other
    // program sees the old file or the new one, never a mix.
    // A link in the file's place is replaced, never written through: what it
    // leads to may be anyone's, and a link is never trusted.
    if (hidesAll)
        throw FileError(
            QStringLiteral("Could not save the access settings to %1: what they hid isn't known.").arg(path));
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
    if (hidesAll)
        return false;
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
    if (hidesAll)
        return {};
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
