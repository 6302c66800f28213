// Every note of a notes folder as the host renders it, for tests that read a
// whole folder and look at each note's title and text.
#pragma once

#include "notes/folder/NotesFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace kestrin::test {

struct FolderRead {
    QString rel, title, html, plain;
};

// `asRead`: recorded as what Kestrin last read, as `read` does (a later
// write is checked against it).
inline QList<FolderRead> readFolder(folder::NotesFolder& f, bool asRead)
{
    const QJsonObject reply = QJsonDocument::fromJson(f.changesReply(QString())).object();
    QList<FolderRead> out;
    for (const QJsonValue v : reply.value(QStringLiteral("notes")).toArray()) {
        folder::FolderNote* n = f.noteById(v.toObject().value(QStringLiteral("id")).toString());
        if (!n)
            continue;
        const folder::NoteFile file = f.load(*n, asRead);
        out.append({n->rel, file.title, file.html, file.plain});
    }
    return out;
}

} // namespace kestrin::test
