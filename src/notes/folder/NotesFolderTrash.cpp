// A note's file moved to the trash, only as Kestrin last saw it.
#include "notes/folder/FileTrash.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/NotesFolder.h"
#include "notes/folder/NotesFolderInternal.h"

#include <QDateTime>
#include <QFile>

#include <optional>

namespace kestrin::folder {

using namespace internal;

void NotesFolder::remove(FolderNote& n)
{
    // As every write: only the file as Kestrin last read or wrote it, or as
    // the last sync read it.
    const QString real = realFileOf(n);
    const auto stillSeen = [&](const QByteArray& path) {
        const std::optional<Look> look = lookAt(path);
        const QByteArray now = look ? sha1(look->bytes) : QByteArray();
        return look && ((!n.readHash.isEmpty() && now == n.readHash) || (!n.hash.isEmpty() && now == n.hash));
    };
    const auto changed = [&] {
        return FolderError(QStringLiteral("%1 changed on disk since Kestrin read it. Nothing was moved to the trash: "
                                          "open the note again to get the latest version.")
                               .arg(n.rel),
                           FolderError::Kind::changed);
    };
    if (!stillSeen(QFile::encodeName(real)))
        throw changed();
    if (duringWrite)
        duringWrite(WriteStep::checked);
    const QString trashed = moveToTrash(real);
    // Changed between that look and the move: back where it was.
    if (!stillSeen(QFile::encodeName(trashed))) {
        if (!putBackFromTrash(trashed, real))
            throw FolderError(QStringLiteral("%1 changed on disk while Kestrin moved it to the trash, and couldn't be "
                                             "put back: it is in the trash as %2")
                                  .arg(n.rel, trashed),
                              FolderError::Kind::changed);
        throw changed();
    }
    // Known again if it is put back from the trash.
    const qint64 number = n.number;
    FolderNote gone = n;
    gone.goneMs = QDateTime::currentMSecsSinceEpoch();
    gone_.prepend(gone);
    notes_.removeIf([&](const FolderNote& x) { return x.number == number; });
    dirty_ = true;
}

} // namespace kestrin::folder
