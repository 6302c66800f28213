// Output of the listing commands, recent and folders: text lines for a
// person, JSON for a program. Pure functions of the data they are given.
#pragma once

#include "notes/FolderInfo.h"
#include "notes/Note.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace kestrin::cli {

// "1. Call with Sam  [Work · 2 hours ago]  id: p4120", one line per note.
QStringList recentText(const QList<Note>& notes, const QDateTime& now);
// {"results": [{"folder", "id", "modified", "title"}, …]}
QJsonObject recentJSON(const QList<Note>& notes);

// "Recipes  (42)", one line per folder.
QStringList foldersText(const QList<FolderInfo>& folders);
// {"folders": [{"name", "notes"}, …]}
QJsonObject foldersJSON(const QList<FolderInfo>& folders);

} // namespace kestrin::cli
