// Reading an installed prefix's manifest, and which paths Kestrin may own.
#include "update/AppManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace kestrin {

namespace {

// A release lists a few hundred files; this is far above any real manifest.
constexpr qint64 kManifestCeiling = 8 << 20;

// One piece of a path between slashes. The pattern needs at least one character, so the empty
// pieces of "/lib", "lib//x" or "lib/" fail; "." and ".." would match it and are ruled out by
// name, which keeps a path from climbing out of the prefix by its spelling.
bool isPlainName(const QString& piece)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._+@-]+$"));
    return piece != QLatin1String(".") && piece != QLatin1String("..") && plain.match(piece).hasMatch();
}

// One entry of the manifest's list, either a link or a regular file with digest and size; none
// when any part is missing or malformed, which makes read() refuse the whole manifest.
std::optional<AppManifest::File> fileFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    AppManifest::File f;
    f.path = o.value(QLatin1String("path")).toString();
    if (!AppManifest::isOwnPath(f.path) || f.path == AppManifest::relativePath())
        return std::nullopt;
    // The key's presence alone makes the entry a link: a value that is not a string reads as empty
    // and is refused, and a link's digest and size are not looked at.
    if (o.contains(QLatin1String("link"))) {
        f.link = o.value(QLatin1String("link")).toString();
        return f.link.isEmpty() ? std::nullopt : std::optional(f);
    }
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    f.sha256 = o.value(QLatin1String("sha256")).toString();
    // A missing or non-numeric size becomes -1 and fails the test below, while 0 stays valid for
    // an empty file.
    const double size = o.value(QLatin1String("size")).toDouble(-1);
    if (!hex.match(f.sha256).hasMatch() || size < 0)
        return std::nullopt;
    f.size = qint64(size);
    return f;
}

} // namespace

std::optional<AppManifest> AppManifest::read(const QString& prefix)
{
    QFile file(QDir(prefix).filePath(relativePath()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A longer file is cut at the ceiling, and an object cut short does not parse, so it ends as
    // none.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kManifestCeiling));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QLatin1String("identifier")).isString() || !o.value(QLatin1String("version")).isString())
        return std::nullopt;
    AppManifest m;
    m.identifier = o.value(QLatin1String("identifier")).toString();
    m.version = o.value(QLatin1String("version")).toString();
    m.program = o.value(QLatin1String("program")).toString();
    // Without the key m.files is left as constructed; an empty array assigns an empty list.
    if (o.contains(QLatin1String("files"))) {
        if (!o.value(QLatin1String("files")).isArray())
            return std::nullopt;
        QList<File> files;
        for (const QJsonValue& v : o.value(QLatin1String("files")).toArray()) {
            std::optional<File> f = fileFrom(v);
            if (!f)
                return std::nullopt;
            files.append(*f);
        }
        m.files = std::move(files);
    }
    return m;
}

bool AppManifest::isOwnPath(const QString& relative)
{
    // Even an empty path splits into one (empty) piece, which the loop refuses, so last() below
    // always has an element.
    const QStringList pieces = relative.split(QLatin1Char('/'));
    for (const QString& p : pieces)
        if (!isPlainName(p))
            return false;
    // The updater's scratch names beside each file, and its journal.
    const QString last = pieces.last();
    // Tested before the directories, since "share/kestrin/update.journal" would otherwise pass as
    // a path under share/kestrin.
    if (last.endsWith(QLatin1String(".kestrin-new")) || last.endsWith(QLatin1String(".kestrin-old"))
        || relative.startsWith(QLatin1String("share/kestrin/update.journal")))
        return false;
    // Three pieces at least: "lib/kestrin/a" passes, the bare directory "lib/kestrin" does not.
    if (pieces.size() >= 3 && pieces[1] == QLatin1String("kestrin")
        && (pieces[0] == QLatin1String("lib") || pieces[0] == QLatin1String("share")))
        return true;
    if (relative == QLatin1String("bin/kestrin") || relative == QLatin1String("share/applications/kestrin.desktop"))
        return true;
    // share/icons/hicolor/<size>/apps/kestrin.png or .svg
    return pieces.size() == 6 && pieces[0] == QLatin1String("share") && pieces[1] == QLatin1String("icons")
           && pieces[2] == QLatin1String("hicolor") && pieces[4] == QLatin1String("apps")
           && (pieces[5] == QLatin1String("kestrin.png") || pieces[5] == QLatin1String("kestrin.svg"));
}

// Lower-case hex, the form fileFrom demands of a digest. Empty means the file could not be opened
// or read; an empty file still has a digest.
QString AppManifest::fileDigest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace kestrin
