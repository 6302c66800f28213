// A fresh kestrin-notes-host store per test, reached through the real process
// path: KESTRIN_NOTES_HOST points the bridge at the stand-in program, whose
// library, failure counters and run log live in the test's scratch folder.
#pragma once

#include "text/Dates.h"
#include "notes/Note.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace kestrin::test {

// One line of the host's run log.
struct HostRun {
    qint64 at = 0;
    QString event; // "start" or "end"
    qint64 pid = 0;
    QString op;
};

class BridgeFixture : public ::testing::Test {
protected:
    static inline const QStringList kHostVariables{
        "KESTRIN_NOTES_HOST",
        "KESTRIN_NOTES_HOST_STORE",
        "KESTRIN_NOTES_HOST_LOG",
        "KESTRIN_NOTES_HOST_FAIL",
        "KESTRIN_NOTES_HOST_FAIL_TIMES",
        "KESTRIN_NOTES_HOST_FAIL_OP",
        "KESTRIN_NOTES_HOST_FAIL_AFTER",
        "KESTRIN_NOTES_HOST_DELAY_MS",
        "KESTRIN_NOTES_HOST_REPLY",
    };

    void SetUp() override
    {
        clearHostVariables();
        qputenv("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", storePath().toUtf8());
        qputenv("KESTRIN_NOTES_HOST_LOG", dir.file("host.log").toUtf8());
    }
    void TearDown() override { clearHostVariables(); }

    static void clearHostVariables()
    {
        for (const QString& v : kHostVariables)
            qunsetenv(v.toUtf8().constData());
    }

    QString storePath() const { return dir.file("host/notes.json"); }

    // Tells the host to fail: `times` is "once", "always" or a count.
    static void failWith(const char* kind, const char* times = "once", const char* op = "", bool after = false)
    {
        qputenv("KESTRIN_NOTES_HOST_FAIL", kind);
        qputenv("KESTRIN_NOTES_HOST_FAIL_TIMES", times);
        qputenv("KESTRIN_NOTES_HOST_FAIL_OP", op);
        qputenv("KESTRIN_NOTES_HOST_FAIL_AFTER", after ? "1" : "0");
    }

    // A note as the bridge's callers pass it: only its id and folder id travel.
    static Note ref(const QString& id, const QString& folderId = {})
    {
        Note n;
        n.id = id;
        n.folderId = folderId;
        return n;
    }

    static QString isoAgo(qint64 seconds)
    {
        return text::isoUTCMillis(QDateTime::currentDateTimeUtc().addSecs(-seconds));
    }

    static QJsonObject note(const QString& id, const QString& folderId, const QString& html, qint64 createdAgo = 0,
                            qint64 modifiedAgo = 0)
    {
        return {{"id", id},
                {"folderId", folderId},
                {"html", html},
                {"created", isoAgo(createdAgo)},
                {"modified", isoAgo(modifiedAgo)}};
    }

    // Writes the host's library: folders as {id, name}, notes as note().
    void writeStore(const QJsonArray& folders, const QJsonArray& notes) const
    {
        QDir().mkpath(dir.file("host"));
        QFile f(storePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"storeId", "TEST"}, {"nextId", 100}, {"folders", folders}, {"notes", notes}})
                    .toJson());
    }

    // A store with the folders Notes (f-notes) and Work (f-work) and the given notes.
    void writeStore(const QJsonArray& notes) const
    {
        writeStore(QJsonArray{QJsonObject{{"id", "f-notes"}, {"name", "Notes"}},
                              QJsonObject{{"id", "f-work"}, {"name", "Work"}}},
                   notes);
    }

    QJsonArray storedNotes() const
    {
        QFile f(storePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object().value("notes").toArray();
    }

    QList<HostRun> runs() const
    {
        QList<HostRun> out;
        QFile f(dir.file("host.log"));
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> p = line.split(' ');
            if (p.size() < 4)
                continue;
            out.append({p[0].toLongLong(), QString::fromUtf8(p[1]), p[2].toLongLong(), QString::fromUtf8(p[3])});
        }
        return out;
    }

    // The ops of the runs, in the order they started.
    QStringList startedOps() const
    {
        QStringList ops;
        for (const HostRun& r : runs())
            if (r.event == QLatin1String("start"))
                ops.append(r.op);
        return ops;
    }

    QList<HostRun> starts() const
    {
        QList<HostRun> out;
        for (const HostRun& r : runs())
            if (r.event == QLatin1String("start"))
                out.append(r);
        return out;
    }

    TempDir dir;
};

} // namespace kestrin::test
