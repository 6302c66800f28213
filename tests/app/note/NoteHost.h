// A store over a fresh index beside a fresh notes host library with one
// folder, for the tests of the note view: notes are made in the host as the
// notes store would hold them, then indexed.
#pragma once

#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/NotesHostLibrary.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>

#include <memory>

#include <gtest/gtest.h>

namespace kestrin::test {

class NoteHost : public ::testing::Test {
protected:
    static constexpr const char* kFolder = "x-coredata://TEST/ICFolder/p1";

    void SetUp() override
    {
        isolateUserFolders();
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        useFreshNotesHost(tmp, {{QString::fromLatin1(kFolder), "Notes"}});
        store = std::make_unique<Store>(tmp.file("index"));
    }

    // A note made in the notes host and indexed; its id.
    QString hostNote(const QString& title, const QString& body) { return hostHTML(title, plainNoteHTML(title, body)); }
    QString hostHTML(const QString& title, const QString& html)
    {
        return makeHostNote(*store, QString::fromLatin1(kFolder), title, html);
    }
    // The note's text as the notes host holds it now.
    QString hostText(const QString& id) const { return hostNoteText(id); }

    TempDir tmp;
    std::unique_ptr<Store> store;
};

} // namespace kestrin::test
