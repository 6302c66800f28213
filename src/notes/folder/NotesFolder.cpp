// The notes folder's core: a note's file rendered as HTML, title and text, the
// paths of its files, and the ids of notes and folders.
#include "notes/folder/NotesFolder.h"

#include "notes/NoteHTML.h"
#include "notes/NoteNames.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/NoteBytes.h"
#include "notes/folder/NotesFolderInternal.h"
#include "notes/folder/OrgPage.h"
#include "notes/folder/VaultAliases.h"
#include "notes/folder/VaultKind.h"
#include "notes/folder/VaultMarkdown.h"
#include "notes/folder/VaultTitle.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrin::folder {

using namespace internal;

namespace internal {

// The canonical form of a path inside the root, or empty when it leaves it.
QString insideRoot(const QString& root, const QString& path)
{
    char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!real)
        return {};
    const QString r = QFile::decodeName(real);
    std::free(real);
    return r.startsWith(root + QLatin1Char('/')) ? r : QString();
}

Decoded decodeFile(const QByteArray& bytes)
{
    NoteBytes file = NoteBytes::decode(bytes);
    Decoded d;
    d.text = std::move(file.text);
    d.encoding = std::move(file.encoding);
    d.mark = std::move(file.mark);
    d.crlf = d.text.contains(QLatin1String("\r\n"));
    if (d.crlf)
        d.text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return d;
}

// Whether a file holds text a person wrote: no zero bytes outside wide text
// (a picture, an archive or a database renamed .md has them) and hardly any
// other control characters.
bool isText(const QByteArray& bytes, const Decoded& d)
{
    if (d.mark.isEmpty() && bytes.contains('\0'))
        return false;
    qsizetype controls = 0;
    for (const QChar c : d.text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f') || u == 0x7F)
            ++controls;
    }
    return controls * 100 <= d.text.size();
}

void setStat(FolderNote& n, const FileStat& st)
{
    n.device = st.device;
    n.inode = st.inode;
    n.btimeNs = st.btimeNs;
    n.size = st.size;
    n.mtimeNs = st.mtimeNs;
    n.ctimeNs = st.ctimeNs;
}

void setStat(FolderNote& n, const struct statx& st) { setStat(n, fileStat(st)); }

// The same file: its inode, and its birth where both know it (a file made
// after another was deleted may get the same inode number).
bool sameFile(const FolderNote& a, const FolderNote& b)
{
    return a.device == b.device && a.inode == b.inode && (a.btimeNs == 0 || b.btimeNs == 0 || a.btimeNs == b.btimeNs);
}

} // namespace internal

NoteFile NotesFolder::render(const QString& rel, const QByteArray& bytes, bool withPictures) const
{
    NoteFile f;
    f.bytes = bytes;
    const Decoded d = decodeFile(bytes);
    f.isText = isText(bytes, d);
    if (!f.isText)
        return f;
    if (isTextNote(rel)) {
        f.html = plainTextToHtml(d.text);
        f.title = plainTextTitle(d.text);
        f.plain = NoteHTML::toPlainText(f.html);
        if (f.title.isEmpty())
            f.title = QFileInfo(rel).completeBaseName();
        return f;
    }
    VaultContext context = vaultContext(root_, rel);
    if (withPictures)
        context.findFile = [this, &rel](const QString& target) { return findPicture(rel, target); };
    // A graph's Org-mode page is read as the Markdown page it would be.
    const bool org = isOrgPage(rel) && context.dialect == Dialect::logseq;
    const NoteText t = org ? NoteText{{}, orgAsLogseqMarkdown(d.text)} : splitFrontMatter(d.text);
    const VaultRendering r = renderVaultMarkdown(t.body, context);
    f.html = r.html;
    f.plain = r.plain;
    f.title = vaultTitle(rel, r, logseq_);
    const VaultNames names = vaultNames(org ? t.body : d.text);
    f.aliases = names.aliases;
    f.description = names.description;
    return f;
}

QString NotesFolder::findPicture(const QString& rel, const QString& target) const
{
    if (target.isEmpty() || !isPictureName(target) || target.startsWith(QLatin1Char('/')))
        return {};
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    const QString noteDir = slash < 0 ? QString() : rel.left(slash);
    for (const QString& candidate : {noteDir.isEmpty() ? target : noteDir + QLatin1Char('/') + target, target}) {
        const QString real = insideRoot(root_, fullPath(QDir::cleanPath(candidate)));
        if (!real.isEmpty() && QFileInfo(real).isFile())
            return real;
    }
    if (target.contains(QLatin1Char('/')))
        return {};
    if (!pictures_) {
        // Obsidian finds a picture named alone anywhere in the vault.
        pictures_.emplace();
        QDirIterator it(root_, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!isPictureName(path))
                continue;
            const QString key = it.fileName().toLower();
            const QString known = pictures_->value(key);
            if (known.isEmpty() || path.size() < known.size())
                pictures_->insert(key, path);
        }
    }
    const QString path = pictures_->value(target.toLower());
    const QString real = path.isEmpty() ? QString() : insideRoot(root_, path);
    return real.isEmpty() || !QFileInfo(real).isFile() ? QString() : real;
}

qint64 NotesFolder::folderNumber(const QString& rel)
{
    // By path through an index of folders_ (the first of a path, as a search
    // of the list found it): a scan asks once per folder, and a library has
    // thousands of them.
    for (; folderIndexed_ < folders_.size(); ++folderIndexed_) {
        const FolderDir& d = folders_[folderIndexed_];
        if (!folderIndex_.contains(d.rel))
            folderIndex_.insert(d.rel, d.number);
    }
    if (const auto it = folderIndex_.constFind(rel); it != folderIndex_.cend())
        return *it;
    folders_.append({rel, nextId_++});
    dirty_ = true;
    return folders_.last().number;
}

QString NotesFolder::noteId(const FolderNote& n) const
{
    return QStringLiteral("x-coredata://%1/ICNote/p%2").arg(storeId_).arg(n.number);
}

QString NotesFolder::folderName(const QString& rel) const
{
    if (!rel.isEmpty())
        return rel;
    // One folder per name: beside a folder "Notes" at the top, the notes
    // folder goes by its own name (by its path where that is taken too).
    const auto taken = [&](const QString& name) {
        return std::any_of(folders_.begin(), folders_.end(), [&](const FolderDir& d) { return d.rel == name; });
    };
    const QString notes = QStringLiteral("Notes");
    if (!taken(notes))
        return notes;
    const QString own = QFileInfo(root_).fileName();
    if (!own.isEmpty() && own != notes && !taken(own))
        return own;
    const QString home = QDir::homePath();
    return root_.startsWith(home + QLatin1Char('/')) ? QStringLiteral("~") + root_.mid(home.size()) : root_;
}

QString NotesFolder::folderIdOf(const FolderNote& n)
{
    const qsizetype slash = n.rel.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QString() : n.rel.left(slash);
    return QStringLiteral("x-coredata://%1/ICFolder/p%2").arg(storeId_).arg(folderNumber(dir));
}

namespace {

// The number of an id of this store and kind, or -1.
qint64 numberOf(const QString& id, const QString& storeId, const char* kind)
{
    const QString prefix = QStringLiteral("x-coredata://%1/%2/p").arg(storeId, QLatin1String(kind));
    if (!id.startsWith(prefix))
        return -1;
    bool ok = false;
    const qint64 n = QStringView(id).mid(prefix.size()).toLongLong(&ok);
    return ok ? n : -1;
}

} // namespace

FolderNote* NotesFolder::noteById(const QString& id)
{
    const qint64 number = numberOf(id, storeId_, "ICNote");
    if (number < 0)
        return nullptr;
    // The file at the note's path must still be the note's file: after a
    // rename another file may stand there. Otherwise a walk finds where it went.
    for (int pass = 0; pass < 2; ++pass) {
        for (FolderNote& n : notes_) {
            if (n.number != number)
                continue;
            struct statx st {};
            FolderNote there;
            const auto raw = rawNames_.constFind(n.rel);
            const QByteArray path =
                raw == rawNames_.cend() ? QFile::encodeName(fullPath(n.rel)) : QFile::encodeName(root_) + '/' + *raw;
            if (::statx(AT_FDCWD, path.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) == 0
                && S_ISREG(st.stx_mode)) {
                setStat(there, st);
                if (sameFile(n, there))
                    return &n;
            }
        }
        if (scanned_)
            break;
        scan();
    }
    return nullptr;
}

FolderDir* NotesFolder::folderById(const QString& id)
{
    const qint64 number = numberOf(id, storeId_, "ICFolder");
    if (number < 0)
        return nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        for (FolderDir& d : folders_) {
            if (d.number == number && QFileInfo(fullPath(d.rel)).isDir())
                return &d;
        }
        if (scanned_)
            break;
        scan();
    }
    return nullptr;
}

FolderDir& NotesFolder::topFolder()
{
    if (!scanned_)
        scan();
    return folders_.first(); // the walk puts the notes folder first
}

QList<FolderNote*> NotesFolder::notesIn(const FolderDir& folder)
{
    QList<FolderNote*> out;
    for (FolderNote& n : notes_) {
        const qsizetype slash = n.rel.lastIndexOf(QLatin1Char('/'));
        if ((slash < 0 ? QString() : n.rel.left(slash)) == folder.rel)
            out.append(&n);
    }
    return out;
}

QString NotesFolder::realFileOf(const FolderNote& n) const
{
    const QString real = insideRoot(root_, fullPath(n.rel));
    if (real.isEmpty())
        throw FolderError(QStringLiteral("%1 is no longer inside the notes folder").arg(n.rel),
                          FolderError::Kind::notFound);
    return real;
}

QByteArray NotesFolder::localPath(const FolderNote& n) const
{
    const auto raw = rawNames_.constFind(n.rel);
    if (raw == rawNames_.cend())
        return QFile::encodeName(realFileOf(n));
    // A name that isn't UTF-8 is opened by its bytes, and only read.
    const QByteArray rootBytes = QFile::encodeName(root_);
    char* real = ::realpath((rootBytes + '/' + *raw).constData(), nullptr);
    const QByteArray r = real ? QByteArray(real) : QByteArray();
    std::free(real);
    if (!r.startsWith(rootBytes + '/'))
        throw FolderError(QStringLiteral("%1 is no longer inside the notes folder").arg(n.rel),
                          FolderError::Kind::notFound);
    return r;
}

void NotesFolder::refreshStat(FolderNote& n)
{
    struct statx st {};
    if (::statx(AT_FDCWD, localPath(n).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return;
    setStat(n, st);
    dirty_ = true;
}

} // namespace kestrin::folder
