// A store over a fresh index beside a fresh notes host library with one
// folder, for the tests of the note view: notes are made in the host as the
// notes store would hold them, then indexed.
#pragma once

#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace kestrin::test {

class NoteHost : public ::testing::Test {
protected:
    static constexpr const char* kFolder = "x-coredata://TEST/ICFolder/p1";

    void SetUp() override
    {
        isolateUserFolders();
        qputenv("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        qputenv("KESTRIN_OSASCRIPT", programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        qunsetenv("KESTRIN_NOTES_HOST_FAIL");
        qunsetenv("KESTRIN_NOTES_HOST_FAIL_OP");
        QDir().mkpath(tmp.file("host"));
        QFile f(tmp.file("host/notes.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString(R"({"storeId":"TEST","nextId":2,"folders":[{"id":"%1","name":"Notes"}],"notes":[]})")
                    .arg(QString::fromLatin1(kFolder))
                    .toUtf8());
        f.close();
        store = std::make_unique<Store>(tmp.file("index"));
    }

    // A note made in the notes host and indexed; its id.
    QString hostNote(const QString& title, const QString& body)
    {
        return hostHTML(title, NoteHTML::fromPlainText(title + QLatin1Char('\n') + body, true));
    }
    QString hostHTML(const QString& title, const QString& html)
    {
        const RawNote raw = await(NotesBridge::create(QString::fromLatin1(kFolder), html, title));
        await(store->applyWritten(raw));
        return raw.id;
    }
    // The note's text as the notes host holds it now.
    QString hostText(const QString& id) const
    {
        Note n;
        n.id = id;
        return NoteHTML::toPlainText(await(NotesBridge::read(n)).html);
    }

    TempDir tmp;
    std::unique_ptr<Store> store;
};

} // namespace kestrin::test
