// A fresh library of the notes host program (kestrin-notes-host) for tests
// that make notes as the notes store would hold them, then index them.
#pragma once

#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

#include <gtest/gtest.h>

namespace kestrin::test {

// The data, configuration and index folders in `dir`, never the person's.
inline void useOwnDataFolders(const TempDir& dir)
{
    qputenv("XDG_DATA_HOME", dir.file("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.file("config").toUtf8());
    qputenv("KESTRIN_DATA_DIR", dir.file("kestrin").toUtf8());
}

// Points the notes bridge at the host program over a library in `dir` that
// holds `folders` (id, name) and no notes.
inline void useFreshNotesHost(const TempDir& dir, const QList<std::pair<QString, QString>>& folders)
{
    qputenv("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host").toUtf8());
    qputenv("KESTRIN_NOTES_HOST_STORE", dir.file("host/notes.json").toUtf8());
    qunsetenv("KESTRIN_NOTES_HOST_FAIL");
    qunsetenv("KESTRIN_NOTES_HOST_FAIL_OP");
    QJsonArray list;
    for (const auto& [id, name] : folders)
        list.append(QJsonObject{{"id", id}, {"name", name}});
    const QJsonObject library{{"storeId", "TEST"}, {"nextId", 2}, {"folders", list}, {"notes", QJsonArray()}};
    QDir().mkpath(dir.file("host"));
    QFile f(dir.file("host/notes.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(library).toJson(QJsonDocument::Compact));
}

// A note made in the host in `folder` and indexed by `store`; its id.
inline QString makeHostNote(Store& store, const QString& folder, const QString& /*title, derived from the HTML*/,
                            const QString& html)
{
    const RawNote raw = await(NotesBridge::create(folder, html));
    await(store.applyWritten(raw));
    return raw.id;
}

inline QString plainNoteHTML(const QString& title, const QString& body)
{
    return NoteHTML::fromPlainText(title + QLatin1Char('\n') + body, true);
}

// The note's text as the host holds it now.
inline QString hostNoteText(const QString& id)
{
    Note n;
    n.id = id;
    return NoteHTML::toPlainText(await(NotesBridge::read(n)).html);
}

} // namespace kestrin::test
