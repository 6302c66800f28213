// `kestrin create` and `kestrin append` under every failure the notes host can
// be told to report, at each moment (before or after carrying the write out),
// once, twice or always, for every run or only the write's own: each write
// lands once and says so, or doesn't land and says so. Never twice, never
// lost, never a note that isn't the one written.
#include "cmd_world.h"

#include "notes/index/SQLite.h"
#include "support/SweepSample.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::HostWorld;

namespace {

const char* const kKinds[] = {"denied", "busy", "timeout", "notFound", "locked", "changed", "failed", "garbled"};

bool isTransientKind(const QString& kind) { return kind == "busy" || kind == "timeout"; }

enum class Write { createSameTitle, createBlankFirstLine, append };

struct Case {
    Write write;
    QString kind;
    QString times;
    QString op; // empty: every run fails
    bool after;
    QString token;

    QString describe() const
    {
        static const char* names[] = {"create (a recent note has the title)", "create (blank first line)", "append"};
        return QStringLiteral("%1, %2 %3%4%5")
            .arg(QLatin1String(names[int(write)]), kind, times, op.isEmpty() ? QString() : " for " + op,
                 after ? " after the change" : " before the change");
    }
};

// One case in a world of its own: a copy of the prepared world below.
struct CaseRun {
    Case c;
    std::unique_ptr<HostWorld> world = std::make_unique<HostWorld>();
    std::unique_ptr<QProcess> process;
};

QJsonObject recentNote(const QString& shortId, const QString& html)
{
    QJsonObject n = HostWorld::note(shortId, "f-notes", html, 60);
    n.insert("created", QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs));
    return n;
}

// The world every case starts from, synced once per run of the test program:
// in the host "Groceries" and a note titled "Meeting notes" made a minute ago
// with other text, both in the index.
const HostWorld* preparedWorld()
{
    static const std::unique_ptr<HostWorld> world = [] {
        auto w = std::make_unique<HostWorld>();
        w->writeStore(HostWorld::standardFolders(),
                      {HostWorld::note("p1", "f-notes", "<div><h1>Groceries</h1></div><div>eggs</div>", 3600),
                       recentNote("p2", "<div><h1>Meeting notes</h1></div><div>Old agenda</div>")});
        const test::ToolResult sync = w->run({"sync"});
        if (sync.status != 0) {
            ADD_FAILURE() << "sync: " << sync.err.toStdString();
            w.reset();
        }
        return w;
    }();
    return world.get();
}

QStringList words(const Case& c)
{
    switch (c.write) {
    case Write::createSameTitle: return {"create", "--title", "Meeting notes", "--body", "New agenda " + c.token};
    case Write::createBlankFirstLine: return {"create", "--title", " ", "--body", "   \nBlank led " + c.token};
    case Write::append: return {"append", "p1", "--text", "More " + c.token};
    }
    return {};
}

QString writeOp(Write w) { return w == Write::append ? "append" : "create"; }

// Notes of the host holding the token, and how often each holds it.
QList<QPair<QString, int>> holders(const HostWorld& w, const QString& token)
{
    QList<QPair<QString, int>> out;
    for (const QJsonValue& v : w.storedNotes()) {
        const QJsonObject n = v.toObject();
        const int count = int(n.value("html").toString().count(token));
        if (count > 0)
            out.append({n.value("id").toString(), count});
    }
    return out;
}

bool indexHolds(const HostWorld& w, const QString& id, const QString& token)
{
    SQLite sql(QDir(w.dataDir()).filePath("notes.sqlite"));
    const QList<SQLRow> rows = sql.query("SELECT body FROM notes WHERE id=?", {id});
    return !rows.isEmpty() && sql::toText(rows.front().value(0)).contains(token);
}

struct Tally {
    int landedAndSaid = 0;
    int notLandedAndSaid = 0;
    int mayHaveLanded = 0;
};

void check(CaseRun& r, Tally& tally)
{
    const Case& c = r.c;
    SCOPED_TRACE(c.describe().toStdString());
    QProcess& p = *r.process;
    ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QList<QPair<QString, int>> found = holders(*r.world, c.token);
    int copies = 0;
    for (const auto& h : found)
        copies += h.second;
    EXPECT_LE(copies, 1) << "written twice; said: " << out.toStdString() << err.toStdString();

    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
        ++tally.landedAndSaid;
        ASSERT_EQ(found.size(), 1) << "reported as made, but not there: " << out.toStdString();
        const QString id = found.front().first;
        if (c.write == Write::append) {
            EXPECT_EQ(out, "Added to \u201CGroceries\u201D. The previous version is kept in the app, so it can be "
                           "restored there.\n");
        } else {
            const QString title = c.write == Write::createSameTitle ? "Meeting notes" : "Blank led " + c.token;
            EXPECT_EQ(out, "Created \u201C" + title + "\u201D in Notes. id: " + id.section('/', -1) + "\n")
                << "the note reported is the one written";
        }
        if (!err.contains("warning: the change was made")) {
            EXPECT_TRUE(indexHolds(*r.world, id, c.token)) << "indexed at once";
        }
        return;
    }
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith("kestrin: ")) << err.toStdString();
    if (err.contains("couldn't be checked whether the change was made")) {
        ++tally.mayHaveLanded;
        return;
    }
    ++tally.notLandedAndSaid;
    EXPECT_EQ(copies, 0) << "reported as failed, yet it landed: " << err.toStdString();
}

class WriteFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(WriteFaults, EveryWriteLandsOnceAndSaysSoOrDoesNotAndSaysSo)
{
    const QString kind = QString::fromLatin1(GetParam());
    QStringList times{"once", "always"};
    if (isTransientKind(kind))
        times.insert(1, "2");

    std::deque<CaseRun> pending;
    int n = 0;
    const Write writes[] = {Write::createSameTitle, Write::createBlankFirstLine, Write::append};
    for (const QList<int>& c : test::switchCases({3, int(times.size()), 2, 2})) {
        const Write write = writes[c[0]];
        CaseRun r;
        r.c = {write,       kind,
               times[c[1]], c[3] == 1 ? writeOp(write) : QString(),
               c[2] == 1,   QStringLiteral("TOK%1X%2").arg(kind.toUpper().remove('-')).arg(++n)};
        pending.push_back(std::move(r));
    }

    const HostWorld* prepared = preparedWorld();
    ASSERT_TRUE(prepared);
    for (CaseRun& r : pending)
        r.world->copyFrom(*prepared);
    for (CaseRun& r : pending) {
        HostWorld& w = *r.world;
        w.writePolicy(true, true);
        w.environment().insert("KESTRIN_NOTES_HOST_FAIL", r.c.kind);
        w.environment().insert("KESTRIN_NOTES_HOST_FAIL_TIMES", r.c.times);
        w.environment().insert("KESTRIN_NOTES_HOST_FAIL_OP", r.c.op);
        w.environment().insert("KESTRIN_NOTES_HOST_FAIL_AFTER", r.c.after ? "1" : "0");
        // The pauses before a retry or a look, shortened: the host answers at
        // once, and one writer per world leaves the index's busy timeout unused.
        w.environment().insert("KESTRIN_TIME_SCALE", "0.05");
    }
    // Each case in its world, a few at a time, the next started as soon as
    // any ends; each is checked once it has ended, or after its time.
    const std::size_t kAtOnce = 6;
    Tally tally;
    std::size_t started = 0, checked = 0;
    QEventLoop loop;
    std::function<void()> startNext = [&] {
        if (started >= pending.size())
            return;
        CaseRun& r = pending[started++];
        r.process = std::make_unique<QProcess>();
        QProcess* p = r.process.get();
        CaseRun* run = &r;
        const auto ended = [&, p, run] {
            QObject::disconnect(p, nullptr, &loop, nullptr);
            check(*run, tally);
            if (++checked == pending.size())
                loop.quit();
            else
                startNext();
        };
        QObject::connect(p, &QProcess::finished, &loop, ended);
        QObject::connect(p, &QProcess::errorOccurred, &loop, [ended](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                ended();
        });
        QTimer::singleShot(120000, &loop, [p, ended] {
            if (p->state() != QProcess::NotRunning)
                ended(); // check() fails it for taking too long
        });
        p->setProcessEnvironment(r.world->environment());
        p->start(test::programPath("kestrin"), words(r.c));
    };
    for (std::size_t i = 0; i < kAtOnce; ++i)
        startNext();
    loop.exec();
    std::cout << kind.toStdString() << ": " << pending.size() << " cases, " << tally.landedAndSaid
              << " landed once and said so, " << tally.notLandedAndSaid << " didn't land and said so, "
              << tally.mayHaveLanded << " said it couldn't be checked\n";
}

INSTANTIATE_TEST_SUITE_P(EverySwitch, WriteFaults, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             QString name = QString::fromLatin1(info.param);
                             return name.remove('-').toStdString();
                         });

} // namespace
