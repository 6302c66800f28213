// What the notes host keeps of a notes folder (the notes' ids, a cache of
// their text, the versions its writes replaced: copies of the person's notes)
// lives in Kestrin's data folder, where the README names it and uninstalling
// removes it, never beside the host's store; what an earlier version kept
// there moves in once, keeping every note's id.
#include "notes/store/Store.h"
#include "support/Await.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrin;
using test::await;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The files under `root`, relative to it.
QStringList filesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

QStringList noteIds(const Store& store)
{
    QStringList ids;
    for (const Note& n : store.notes())
        ids.append(n.id);
    ids.sort();
    return ids;
}

TEST(FolderStatePlace, WhatTheHostKeepsOfAFolderLivesInTheDataFolder)
{
    test::TempDir tmp;
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", tmp.file("share").toUtf8());
    env.set("XDG_CONFIG_HOME", tmp.file("config").toUtf8());
    env.set("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
    env.set("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
    env.set("KESTRIN_NOTES_FOLDER", tmp.file("vault").toUtf8());
    // The host's default store, as a person's: its folder is where earlier
    // versions kept what they knew of a notes folder.
    struct Unset {
        const char* name;
        QByteArray value = qgetenv(name);
        bool set = qEnvironmentVariableIsSet(name);
        ~Unset()
        {
            if (set)
                qputenv(name, value);
        }
    } store{"KESTRIN_NOTES_HOST_STORE"}, fail{"KESTRIN_NOTES_HOST_FAIL"};
    qunsetenv(store.name);
    qunsetenv(fail.name);
    writeBytes(tmp.file("vault/Welcome.md"), "# Welcome\n\nThe secret word is marmalade.\n");
    writeBytes(tmp.file("vault/Projects/Roadmap.md"), "# Roadmap\n\nShip it.\n");
    const QString data = tmp.file("kestrin/folders");
    const QString beside = tmp.file("share/kestrin-notes-host/folders");

    QStringList ids;
    {
        Store store(tmp.file("index"));
        await(store.sync(true));
        ids = noteIds(store);
        ASSERT_EQ(ids.size(), 2);
    }
    const QStringList kept = filesUnder(data);
    EXPECT_TRUE(kept.filter(QStringLiteral("/bodies.bin")).size() == 1) << kept.join(' ').toStdString();
    EXPECT_TRUE(kept.filter(QStringLiteral("/state.bin")).size() == 1) << kept.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(beside)) << filesUnder(beside).join(' ').toStdString();

    // As an earlier version left it: beside the store. The next run moves it
    // into the data folder, and every note keeps its id.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(beside).path()));
    ASSERT_TRUE(QDir().rename(data, beside));
    {
        Store store(tmp.file("index"));
        await(store.sync(true));
        EXPECT_EQ(noteIds(store), ids);
    }
    EXPECT_EQ(filesUnder(data), kept);
    EXPECT_FALSE(QFileInfo::exists(beside));
}

} // namespace
