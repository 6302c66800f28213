// config.edn is EDN; only two keys are read here, each a vector of strings
// or a map of strings, so a small reader of those forms is enough. Whatever
// it can't read is as if the key weren't there.
#include "VaultKind.h"

#include "VaultTitle.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace kestrin::folder {

namespace {

// Past white space, commas and ";" comments.
qsizetype skipSpace(const QByteArray& s, qsizetype at)
{
    while (at < s.size()) {
        const char c = s[at];
        if (c == ';') {
            while (at < s.size() && s[at] != '\n')
                ++at;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
            ++at;
        } else {
            break;
        }
    }
    return at;
}

// An EDN string at `at` ("..."): its text, and where it ends.
std::optional<std::pair<QString, qsizetype>> ednString(const QByteArray& s, qsizetype at)
{
    if (at >= s.size() || s[at] != '"')
        return std::nullopt;
    QByteArray out;
    for (qsizetype k = at + 1; k < s.size(); ++k) {
        const char c = s[k];
        if (c == '"')
            return std::pair{QString::fromUtf8(out), k + 1};
        if (c == '\\' && k + 1 < s.size()) {
            const char e = s[++k];
            out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

// Where the value of a top-level key starts, or -1. Keys inside strings and
// comments don't count.
qsizetype valueOf(const QByteArray& s, const QByteArray& key)
{
    for (qsizetype at = 0; at < s.size();) {
        const char c = s[at];
        if (c == ';') {
            at = skipSpace(s, at);
            continue;
        }
        if (c == '"') {
            const auto str = ednString(s, at);
            if (!str)
                return -1;
            at = str->second;
            continue;
        }
        if (c == ':' && s.mid(at, key.size()) == key) {
            const qsizetype after = at + key.size();
            if (after < s.size() && (s[after] == ' ' || s[after] == '\n' || s[after] == '\t' || s[after] == '\r'))
                return skipSpace(s, after);
        }
        ++at;
    }
    return -1;
}

} // namespace

VaultKind logseqConfig(const QByteArray& edn)
{
    VaultKind kind;
    kind.dialect = Dialect::logseq;
    if (qsizetype at = valueOf(edn, ":hidden"); at >= 0 && at < edn.size() && edn[at] == '[') {
        for (at = skipSpace(edn, at + 1); at < edn.size() && edn[at] != ']'; at = skipSpace(edn, at)) {
            const auto str = ednString(edn, at);
            if (!str)
                break;
            QString path = str->first.trimmed();
            while (path.startsWith(QLatin1Char('/')))
                path.remove(0, 1);
            while (path.endsWith(QLatin1Char('/')))
                path.chop(1);
            if (!path.isEmpty())
                kind.hidden.append(path);
            at = str->second;
        }
    }
    if (qsizetype at = valueOf(edn, ":macros"); at >= 0 && at < edn.size() && edn[at] == '{') {
        for (at = skipSpace(edn, at + 1); at < edn.size() && edn[at] != '}';) {
            const auto name = ednString(edn, at);
            if (!name)
                break;
            const auto value = ednString(edn, skipSpace(edn, name->second));
            if (!value)
                break;
            kind.macros.insert(name->first.toLower(), value->first);
            at = skipSpace(edn, value->second);
        }
    }
    return kind;
}

VaultKind vaultKind(const QString& root)
{
    const QString config = root + QStringLiteral("/logseq/config.edn");
    const QFileInfo info(config);
    if (!info.isFile())
        return {QFileInfo(root + QStringLiteral("/.obsidian")).isDir() ? Dialect::vault : Dialect::plain, {}, {}};
    // Read again only when it changed.
    static QMutex mutex;
    static QString cachedPath;
    static QDateTime cachedTime;
    static qint64 cachedSize = -1;
    static VaultKind cached;
    const QMutexLocker lock(&mutex);
    if (cachedPath != config || cachedTime != info.lastModified() || cachedSize != info.size()) {
        QFile f(config);
        // A config of megabytes is no settings file; read as an empty one.
        const QByteArray edn = info.size() < (1 << 20) && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        cached = logseqConfig(edn);
        cachedPath = config;
        cachedTime = info.lastModified();
        cachedSize = info.size();
    }
    return cached;
}

bool hiddenByGraph(const VaultKind& kind, const QString& rel)
{
    for (const QString& h : kind.hidden)
        if (rel == h || (rel.startsWith(h) && rel.size() > h.size() && rel[h.size()] == QLatin1Char('/')))
            return true;
    return false;
}

bool isOrgPage(const QString& rel) { return rel.endsWith(QLatin1String(".org"), Qt::CaseInsensitive); }

VaultContext vaultContext(const QString& root, const QString& rel)
{
    VaultKind kind = vaultKind(root);
    // A vault or graph kept in a folder of a plain notes folder is one too.
    for (qsizetype slash = rel.lastIndexOf(QLatin1Char('/')); kind.dialect == Dialect::plain && slash > 0;
         slash = rel.lastIndexOf(QLatin1Char('/'), slash - 1))
        kind = vaultKind(root + QLatin1Char('/') + rel.left(slash));
    VaultContext context;
    context.dialect = kind.dialect;
    context.macros = std::move(kind.macros);
    const QString name = QFileInfo(rel).completeBaseName();
    context.noteName = kind.dialect == Dialect::logseq ? logseqPageName(name) : name;
    if (kind.dialect != Dialect::plain)
        addEmbedFinders(context, root, rel);
    return context;
}

} // namespace kestrin::folder
