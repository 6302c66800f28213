// What a note embeds from elsewhere in its notes folder: a block of another
// note (Obsidian's "^id", Logseq's "id:: uuid") and a sound's file. Only
// files inside the folder are read or named: a link out of it is no file.
#include "VaultMarkdown.h"

#include "base/SmallFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <memory>
#include <optional>

namespace kestrin::folder {

namespace {

// A note's file read for a block: a note larger than this holds none we show.
constexpr qint64 kLargestNote = 4 << 20;
// Files looked through for a Logseq block, at most.
constexpr int kMostFiles = 20000;

// The real path of `path` when it is a file inside `rootReal`, else empty.
QString insideRoot(const QString& rootReal, const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    const QString real = info.canonicalFilePath();
    return !rootReal.isEmpty() && real.startsWith(rootReal + QLatin1Char('/')) ? real : QString();
}

bool hiddenPart(const QString& relPath)
{
    for (const QString& part : relPath.split(QLatin1Char('/')))
        if (part.startsWith(QLatin1Char('.')))
            return true;
    return false;
}

// The file a name names as Obsidian finds it: beside the note, from the top,
// else the file of that name anywhere (the shortest path).
QString findNamed(const QString& rootReal, const QString& rel, const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return {};
    const QString noteDir = QFileInfo(rel).path();
    for (const QString& dir : {noteDir == QLatin1String(".") ? QString() : noteDir, QString()}) {
        const QString candidate = QDir::cleanPath(rootReal + QLatin1Char('/') + dir + QLatin1Char('/') + name);
        if (const QString real = insideRoot(rootReal, candidate); !real.isEmpty())
            return real;
    }
    if (name.contains(QLatin1Char('/')))
        return {};
    QString best;
    QDirIterator it(rootReal, QDir::Files, QDirIterator::Subdirectories);
    for (int seen = 0; it.hasNext() && seen < kMostFiles; ++seen) {
        const QString path = it.next();
        if (it.fileName().compare(name, Qt::CaseInsensitive) != 0 || hiddenPart(path.mid(rootReal.size() + 1)))
            continue;
        if (best.isEmpty() || path.size() < best.size())
            best = path;
    }
    return best.isEmpty() ? QString() : insideRoot(rootReal, best);
}

QString textOf(const QString& path)
{
    const SmallFile f = SmallFile::read(path, kLargestNote);
    if (f.status != SmallFile::Status::read)
        return {};
    QString text = QString::fromUtf8(f.bytes);
    text.remove(QLatin1Char('\r'));
    return text;
}

// The block Obsidian's "^id" marks: the line it ends, with the lines of its
// paragraph above; or, on a line of its own, the block just above it.
QString obsidianBlock(const QString& text, const QString& id)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QRegularExpression mark(QStringLiteral("(^|\\s)\\^") + QRegularExpression::escape(id)
                                  + QStringLiteral("\\s*$"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = mark.match(lines[i]);
        if (!m.hasMatch())
            continue;
        QString line = lines[i].left(m.capturedStart()).trimmed();
        qsizetype end = i;
        if (line.isEmpty()) {
            // The id under a block: the block is the lines above it.
            while (end > 0 && lines[end - 1].trimmed().isEmpty())
                --end;
            if (end == 0)
                return {};
            line = lines[--end];
        }
        QStringList block{line};
        // A list item or a heading is its own line; a paragraph gathers its lines.
        const QString first = line.trimmed();
        const bool item = first.startsWith(QLatin1String("- ")) || first.startsWith(QLatin1String("* "))
                          || first.startsWith(QLatin1Char('#')) || first.startsWith(QLatin1Char('>'));
        for (qsizetype k = end - 1; !item && k >= 0 && !lines[k].trimmed().isEmpty(); --k) {
            const QString above = lines[k].trimmed();
            if (above.startsWith(QLatin1String("- ")) || above.startsWith(QLatin1String("* "))
                || above.startsWith(QLatin1Char('#')))
                break;
            block.prepend(lines[k]);
        }
        QString markdown = block.join(QLatin1Char('\n')).trimmed();
        // Its words, without the list's or heading's marks.
        static const QRegularExpression lead(QStringLiteral("^(?:[-*+]\\s+(?:\\[[ xX]\\]\\s+)?|#{1,6}\\s+|>\\s*)"));
        markdown.remove(lead);
        return markdown;
    }
    return {};
}

// The Logseq block with "id:: uuid" among its properties: its first line.
QString logseqBlock(const QString& text, const QString& id)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QRegularExpression property(QStringLiteral("^\\s*id::\\s*") + QRegularExpression::escape(id)
                                          + QStringLiteral("\\s*$"),
                                      QRegularExpression::CaseInsensitiveOption);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!property.match(lines[i]).hasMatch())
            continue;
        // The block's line is the nearest above that isn't a property.
        for (qsizetype k = i - 1; k >= 0; --k) {
            const QString above = lines[k].trimmed();
            static const QRegularExpression isProperty(QStringLiteral("^[A-Za-z0-9_-]+::"));
            if (above.isEmpty() || isProperty.match(above).hasMatch())
                continue;
            QString words = above;
            if (words.startsWith(QLatin1String("- ")))
                words = words.mid(2).trimmed();
            return words == QLatin1String("-") ? QString() : words;
        }
        return {};
    }
    return {};
}

} // namespace

void addEmbedFinders(VaultContext& context, const QString& root, const QString& rel)
{
    const QString rootReal = QFileInfo(root).canonicalFilePath();
    if (rootReal.isEmpty())
        return;
    context.findSound = [rootReal, rel](const QString& target) {
        return isSoundName(target) ? findNamed(rootReal, rel, target) : QString();
    };
    auto withIds = std::make_shared<std::optional<QHash<QString, QString>>>();
    context.findBlock = [rootReal, rel, withIds](const QString& note, const QString& id) -> QString {
        static const QRegularExpression idWord(QStringLiteral("^[A-Za-z0-9-]+$"));
        if (!idWord.match(id).hasMatch())
            return {};
        if (!note.isEmpty()) {
            const QString name =
                note.endsWith(QLatin1String(".md"), Qt::CaseInsensitive) ? note : note + QStringLiteral(".md");
            const QString file = findNamed(rootReal, rel, name);
            return file.isEmpty() ? QString() : obsidianBlock(textOf(file), id);
        }
        // A Logseq block is found by its id in the graph's pages and journals:
        // which file holds each id is read once per note drawn, however many
        // blocks it embeds.
        if (!*withIds) {
            withIds->emplace();
            QDirIterator it(rootReal, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
            for (int seen = 0; it.hasNext() && seen < kMostFiles; ++seen) {
                const QString path = it.next();
                if (hiddenPart(path.mid(rootReal.size() + 1)) || path.contains(QLatin1String("/logseq/bak/")))
                    continue;
                const QString real = insideRoot(rootReal, path);
                if (real.isEmpty())
                    continue;
                const SmallFile f = SmallFile::read(real, kLargestNote);
                if (f.status != SmallFile::Status::read || !f.bytes.contains("id::"))
                    continue;
                static const QRegularExpression idLine(QStringLiteral("(?m)^\\s*id::\\s*([A-Za-z0-9-]+)\\s*$"));
                for (auto m = idLine.globalMatch(QString::fromUtf8(f.bytes)); m.hasNext();)
                    (*withIds)->insert(m.next().captured(1).toLower(), real);
            }
        }
        const QString path = (*withIds)->value(id.toLower());
        return path.isEmpty() ? QString() : logseqBlock(textOf(path), id);
    };
}

} // namespace kestrin::folder
