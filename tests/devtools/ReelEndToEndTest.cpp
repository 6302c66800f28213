// The main demo reel run for real: the application in demo mode against the
// mock model service, watched as a screen recorder would watch it.
#include "AppChildEnvironment.h"
#include "DemoFolder.h"

#include "support/MockModelServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

TEST(DemoReelRun, TheMainReelAsksItsQuestionAndLeavesItsMarks)
{
    // The judge finds the connections Home is filmed with (left at even odds
    // it finds none, and the reel waits out its whole limit for them).
    MockModelServer server(
        {{"chat", Mock::stream({Mock::text("You dropped it because the yearly plan "), Mock::text("cost less [1].")})},
         {"zid", Mock::zid({}, Mock::noul(0.9))}});
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    TempDir dir;
    // The library is indexed by the run itself, as on a first start: Home's
    // Discover is computed again as the notes arrive. (Started on an indexed
    // copy, this run finds no connections before the reel's limit.)
    QDir().mkpath(dir.file("kestrin-Demo"));
    QFile key(dir.file("kestrin-Demo/openrouter.key"));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("sk-or-test");
    key.close();
    QProcessEnvironment env = appChildEnvironment(dir);
    env.insert("KESTRIN_OPENROUTER_URL", server.url().toString());
    usePreparedModelCache(env);
    // The reel's pauses at a fiftieth of their length; the marks show each in turn.
    const double scale = 0.02;
    env.insert("KESTRIN_TIME_SCALE", QString::number(scale));

    QProcess app;
    app.setProcessEnvironment(env);
    app.start(programPath("Kestrin"), {"--demo", "--reel"});
    ASSERT_TRUE(app.waitForStarted());
    QByteArray out;
    const bool done = waitUntil(
        [&] {
            out += app.readAllStandardOutput();
            return out.contains("REEL DONE ") || app.state() == QProcess::NotRunning;
        },
        170000);
    const QByteArray err = app.readAllStandardError();
    // A reel never ends the application: the recorder does.
    const bool stillRunning = app.state() == QProcess::Running;
    app.kill();
    app.waitForFinished();
    ASSERT_TRUE(done) << out.constData() << err.constData();
    EXPECT_TRUE(stillRunning) << err.constData();

    const QRegularExpression lines("^REEL START [0-9]+\\.[0-9]+\nREEL DONE [0-9]+\\.[0-9]+\n$",
                                   QRegularExpression::MultilineOption);
    EXPECT_TRUE(lines.match(QString::fromUtf8(out)).hasMatch()) << out.constData();

    EXPECT_TRUE(QFile::exists(dir.file("kestrin-Demo/reel-ready")));
    QFile marksFile(dir.file("kestrin-Demo/reel-marks.json"));
    ASSERT_TRUE(marksFile.open(QIODevice::ReadOnly));
    const QJsonObject marks = QJsonDocument::fromJson(marksFile.readAll()).object();
    const char* order[] = {"home", "type", "submit", "answered", "source", "search", "hit"};
    ASSERT_EQ(marks.size(), 7);
    for (int i = 1; i < 7; ++i)
        EXPECT_LT(marks.value(order[i - 1]).toDouble(), marks.value(order[i]).toDouble()) << order[i];
    // The marks keep milliseconds.
    const double ms = 0.002;
    EXPECT_GE(marks.value("home").toDouble(), scale * 1.2 - ms);
    EXPECT_GE(marks.value("type").toDouble() - marks.value("home").toDouble(), scale * 6.0 - ms);
    EXPECT_GE(marks.value("submit").toDouble() - marks.value("type").toDouble(), scale * (40 * 0.055 + 0.8) - ms);
    EXPECT_GE(marks.value("hit").toDouble() - marks.value("search").toDouble(), scale * (0.8 + 7 * 0.055 + 2.5) - ms);

    // The question typed into Home went to the model.
    bool asked = false;
    for (const RecordedRequest& request : server.requests())
        asked = asked || request.body.contains("Why did I drop the monthly subscription?");
    EXPECT_TRUE(asked);
}
