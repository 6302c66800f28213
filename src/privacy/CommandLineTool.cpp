// Installing, reading and repairing the tool's link in ~/.local/bin.
#include "privacy/CommandLineTool.h"

#include "base/FileError.h"
#include "privacy/MadeFolders.h"
#include "privacy/ToolMark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kestrin::CommandLineTool {

namespace {

// Upper bound on what isCopyOfTool loads into memory, since it reads a candidate whole. A file of
// exactly this size is still read; a larger one counts as not ours.
constexpr qint64 kLargestTool = 512LL * 1024 * 1024;

} // namespace

QString linkPath(const QString& home) { return home + QStringLiteral("/.local/bin/kestrin"); }

bool isCopyOfTool(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo::isFile follows links, so a link to the tool would pass as a copy without the
    // isSymLink test.
    if (info.isSymLink() || !info.isFile() || info.size() > kLargestTool)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Four bytes are enough to turn away scripts and other files that are not ELF programs before
    // the costly full read.
    const QByteArray head = f.read(4);
    // The literal is in two pieces because a hex escape takes every hex digit after it: written
    // together, the E would be read as part of \x7f.
    if (head
        != QByteArrayLiteral("\x7f"
                             "ELF"))
        return false;
    f.seek(0);
    return f.readAll().contains(QByteArrayView(kToolMark));
}

bool isInstalledLink(const QString& home)
{
    // <prefix>/bin/kestrin: the prefix is the folder above bin.
    const QString prefix = QDir::cleanPath(QFileInfo(linkPath(home)).absolutePath() + QStringLiteral("/.."));
    // With home /home/a the prefix is /home/a/.local, so the manifest is looked for in
    // /home/a/.local/share/kestrin.
    QFile manifest(prefix + QStringLiteral("/share/kestrin/manifest.json"));
    if (!manifest.open(QIODevice::ReadOnly))
        return false;
    // Malformed JSON or a missing "files" key ends as an empty array, so the answer is then false.
    const QJsonArray files =
        QJsonDocument::fromJson(manifest.readAll()).object().value(QLatin1String("files")).toArray();
    for (const QJsonValue& f : files)
        if (f.toObject().value(QLatin1String("path")).toString() == QLatin1String("bin/kestrin"))
            return true;
    return false;
}

void installLink(const QString& target, const QString& home)
{
    // The target is checked before anything is touched, so a bad one never costs the person the
    // link they have.
    const QFileInfo t(target);
    if (!t.isFile() || !t.isExecutable())
        throw FileError(QStringLiteral("%1 is not an executable file, so the link was not made.").arg(target));
    // The canonical path is empty when nothing is there or the link dangles, and such a link goes
    // on to be replaced below.
    const QString reached = QFileInfo(linkPath(home)).canonicalFilePath();
    if ((!reached.isEmpty() && reached == t.canonicalFilePath()) || isInstalledLink(home))
        return;

    const QString dir = home + QStringLiteral("/.local/bin");
    if (!MadeFolders::make(dir))
        throw FileError(QStringLiteral("Couldn’t create the folder %1.").arg(dir));
    const QString link = linkPath(home);
    const QFileInfo existing(link);
    // symlink() fails on a name that is taken, so the old entry goes first. The link test comes
    // before exists(), which follows links and is false for a dangling one.
    if (existing.isSymLink() || isCopyOfTool(link))
        QFile::remove(link);
    else if (existing.exists())
        throw FileError(QStringLiteral("%1 already exists and is not Kestrin’s, so it was left alone. "
                                       "Move it away and try again.")
                            .arg(link));
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
        throw FileError(QStringLiteral("Couldn’t link %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno))));
}

std::optional<QString> linkTarget(const QString& home)
{
    const QByteArray link = QFile::encodeName(linkPath(home));
    QByteArray buf(4096, '\0');
    // Fails for a regular file as well as a missing one, so a copy of the tool also gives no
    // target and repairLink leaves it alone.
    const ssize_t n = ::readlink(link.constData(), buf.data(), size_t(buf.size()));
    if (n < 0)
        return std::nullopt;
    // readlink adds no terminating null; its count alone marks where the path ends.
    buf.truncate(n);
    return QFile::decodeName(buf);
}

void repairLink(const QString& target, const QString& home)
{
    if (home.isEmpty())
        return;
    const auto current = linkTarget(home);
    if (!current || *current == target)
        return;
    if (!current->endsWith(QLatin1String(bundleSuffix)))
        return;
    // A relative link points from its own folder, wherever this program was
    // started from; one that still reaches a program stays as it was written.
    if (QFileInfo::exists(QFileInfo(linkPath(home)).dir().absoluteFilePath(*current)))
        return;
    if (!QFileInfo(target).isExecutable())
        return;
    try {
        installLink(target, home);
    } catch (const FileError&) {
        // Launch goes on; the link stays as it was.
    }
}

bool isOnPath(const QString& home, const QString& path)
{
    const QString expanded = home + QStringLiteral("/.local/bin");
    for (const QString& piece : path.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (piece == expanded || piece == QLatin1String("~/.local/bin"))
            return true;
    return false;
}

QString pathVariable() { return qEnvironmentVariable("PATH"); }

} // namespace kestrin::CommandLineTool
