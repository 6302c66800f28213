// A write to a notes folder that landed is reported as made, and one reported
// as failed didn't land: the real host fails before or after the write, or is
// killed before the file is touched or after it was renamed into place
// (held there with KESTRIN_NOTES_HOST_HOLD), and the file's bytes are compared
// with what the bridge said. No retry may write the change twice.
#include "notes/Sync.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesImporter.h"
#include "support/FileBytes.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>

using namespace kestrin;

namespace {

const QByteArray kPlan = "---\r\ntags: [plan]\r\n---\r\n# Plan\r\n\r\nShip the **offline** sync.\r\n\r\n"
                         "- [ ] migrate\r\n";
const QByteArray kIdeas = "# Ideas\n\nA list of [[Plan|plans]].\n\n\n";

using kestrin::test::readAll;

using kestrin::test::writeBytes;

// Every file under `root`, hidden ones too, with its bytes.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path), readAll(path));
    }
    return out;
}

enum class Write { append, set, create };
enum class Stop {
    none,
    failBefore,  // the host reports a failure and writes nothing
    failAfter,   // it writes, then reports a failure
    busyBefore,  // busy once, nothing written: sent again
    busyAfter,   // it writes, then reports busy every time
    killAtWrite, // killed once the write is recorded, before the file is touched
    killAtReply, // killed after the file was renamed into place, before it replies
};

const char* nameOf(Write w)
{
    switch (w) {
    case Write::append: return "append";
    case Write::set: return "set";
    case Write::create: return "create";
    }
    return "?";
}

const char* nameOf(Stop s)
{
    switch (s) {
    case Stop::none: return "no failure";
    case Stop::failBefore: return "fails before the write";
    case Stop::failAfter: return "fails after the write";
    case Stop::busyBefore: return "busy once, before the write";
    case Stop::busyAfter: return "busy every time, after the write";
    case Stop::killAtWrite: return "killed before the file is touched";
    case Stop::killAtReply: return "killed after the rename";
    }
    return "?";
}

class NotesFolderLanded : public ::testing::Test {
protected:
    test::TempDir tmp;

    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", tmp.file("data").toUtf8());
        qputenv("KESTRIN_NOTES_HOST", test::programPath("kestrin-notes-host").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        qputenv("KESTRIN_NOTES_HOST_LOG", tmp.file("host.log").toUtf8());
        qputenv("KESTRIN_TIME_SCALE", "0.05"); // the pause before a busy host is asked again
        clearFaults();
    }
    void TearDown() override
    {
        clearFaults();
        for (const char* v : {"KESTRIN_NOTES_FOLDER", "KESTRIN_NOTES_HOST_LOG", "KESTRIN_TIME_SCALE"})
            qunsetenv(v);
    }
    static void clearFaults()
    {
        for (const char* v : {"KESTRIN_NOTES_HOST_FAIL", "KESTRIN_NOTES_HOST_FAIL_TIMES", "KESTRIN_NOTES_HOST_FAIL_OP",
                              "KESTRIN_NOTES_HOST_FAIL_AFTER", "KESTRIN_NOTES_HOST_HOLD", "KESTRIN_NOTES_HOST_HOLD_AT"})
            qunsetenv(v);
    }

    struct Outcome {
        bool made = false;
        QString message;
        RawNote note;
    };

    // A vault of its own for one case; returns its folder.
    QString freshVault(int n)
    {
        const QString vault = tmp.file(QStringLiteral("vault%1").arg(n));
        writeBytes(vault + "/Plan.md", kPlan);
        writeBytes(vault + "/Ideas.md", kIdeas);
        qputenv("KESTRIN_NOTES_FOLDER", vault.toUtf8());
        return vault;
    }

    // Kills the first run that says it holds, then lets every later one go.
    class Killer {
    public:
        explicit Killer(const QString& log, const QString& hold) : log_(log), hold_(hold)
        {
            thread_ = std::thread([this] { run(); });
        }
        ~Killer()
        {
            stop_ = true;
            thread_.join();
        }
        bool killed() const { return killed_; }

    private:
        void run()
        {
            while (!stop_) {
                for (const QByteArray& line : readAll(log_).split('\n')) {
                    const QList<QByteArray> parts = line.split(' ');
                    if (parts.size() >= 4 && parts[1] == "held") {
                        ::kill(pid_t(parts[2].toLongLong()), SIGKILL);
                        killed_ = true;
                        QFile::remove(hold_);
                        return;
                    }
                }
                QThread::msleep(5);
            }
        }
        QString log_, hold_;
        std::atomic<bool> stop_{false}, killed_{false};
        std::thread thread_;
    };

    Outcome attempt(Write write, Stop stop, const QString& token)
    {
        const QList<RawNote> all = test::sync(NotesImporter::readAll());
        Note plan;
        for (const RawNote& r : all)
            if (r.title == "Plan") {
                plan.id = r.id;
                plan.folderId = r.folderId.value_or(QString());
            }
        EXPECT_FALSE(plan.id.isEmpty());
        const QString folderId = plan.folderId;
        // A write to a note changes what Kestrin read: it reads first. A set
        // changes one word, as an edit does.
        QString html;
        if (write != Write::create)
            html = test::sync(NotesBridge::read(plan)).html;
        if (write == Write::set) {
            EXPECT_EQ(html.count(QStringLiteral("offline")), 1) << html.toStdString();
            html.replace(QStringLiteral("offline"), token);
        }

        const char* op = nameOf(write);
        switch (stop) {
        case Stop::none: break;
        case Stop::failBefore:
        case Stop::failAfter:
            qputenv("KESTRIN_NOTES_HOST_FAIL", "failed");
            qputenv("KESTRIN_NOTES_HOST_FAIL_TIMES", "always");
            qputenv("KESTRIN_NOTES_HOST_FAIL_OP", op);
            qputenv("KESTRIN_NOTES_HOST_FAIL_AFTER", stop == Stop::failAfter ? "1" : "0");
            break;
        case Stop::busyBefore:
        case Stop::busyAfter:
            qputenv("KESTRIN_NOTES_HOST_FAIL", "busy");
            qputenv("KESTRIN_NOTES_HOST_FAIL_TIMES", stop == Stop::busyAfter ? "always" : "once");
            qputenv("KESTRIN_NOTES_HOST_FAIL_OP", op);
            qputenv("KESTRIN_NOTES_HOST_FAIL_AFTER", stop == Stop::busyAfter ? "1" : "0");
            break;
        case Stop::killAtWrite:
        case Stop::killAtReply:
            writeBytes(tmp.file("hold"), "");
            qputenv("KESTRIN_NOTES_HOST_HOLD", tmp.file("hold").toUtf8());
            if (stop == Stop::killAtWrite)
                qputenv("KESTRIN_NOTES_HOST_HOLD_AT", "write");
            break;
        }
        QFile::remove(tmp.file("host.log"));
        std::unique_ptr<Killer> killer;
        if (stop == Stop::killAtWrite || stop == Stop::killAtReply)
            killer = std::make_unique<Killer>(tmp.file("host.log"), tmp.file("hold"));

        Outcome o;
        try {
            switch (write) {
            case Write::append:
                o.note = test::sync(NotesBridge::append(plan, QStringLiteral("<div>Call %1</div>").arg(token)));
                break;
            case Write::set: o.note = test::sync(NotesBridge::set(plan, html)); break;
            case Write::create:
                o.note = test::sync(NotesBridge::create(
                    folderId, QStringLiteral("<div><h1>Trip</h1></div><div>Pack %1</div>").arg(token)));
                break;
            }
            o.made = true;
        } catch (const NotesError& e) {
            o.message = e.message();
        }
        if (killer) {
            EXPECT_TRUE(killer->killed()) << "the held run was killed";
        }
        killer.reset();
        clearFaults();
        return o;
    }
};

TEST_F(NotesFolderLanded, AWriteIsReportedAsMadeExactlyWhenItsFileHoldsItOnce)
{
    const struct {
        Write write;
        Stop stop;
        bool made;
    } cases[] = {
        {Write::append, Stop::none, true},        {Write::append, Stop::failBefore, false},
        {Write::append, Stop::failAfter, true},   {Write::append, Stop::busyBefore, true},
        {Write::append, Stop::busyAfter, true},   {Write::append, Stop::killAtWrite, false},
        {Write::append, Stop::killAtReply, true}, {Write::set, Stop::none, true},
        {Write::set, Stop::failBefore, false},    {Write::set, Stop::failAfter, true},
        {Write::set, Stop::busyBefore, true},     {Write::set, Stop::busyAfter, true},
        {Write::set, Stop::killAtWrite, false},   {Write::set, Stop::killAtReply, true},
        {Write::create, Stop::none, true},        {Write::create, Stop::failBefore, false},
        {Write::create, Stop::failAfter, true},   {Write::create, Stop::busyBefore, true},
        {Write::create, Stop::busyAfter, true},   {Write::create, Stop::killAtWrite, false},
        {Write::create, Stop::killAtReply, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString token = QStringLiteral("TOKEN%1X").arg(++n);
        SCOPED_TRACE(std::string(nameOf(c.write)) + ", " + nameOf(c.stop));
        const QString vault = freshVault(n);
        const QMap<QString, QByteArray> before = tree(vault);
        const Outcome o = attempt(c.write, c.stop, token);
        const QMap<QString, QByteArray> after = tree(vault);

        // Where the token is now, and how often.
        int copies = 0;
        QStringList changed;
        for (auto it = after.begin(); it != after.end(); ++it) {
            copies += int(it.value().count(token.toUtf8()));
            if (before.value(it.key()) != it.value())
                changed.append(it.key());
        }
        std::cout << nameOf(c.write) << ", " << nameOf(c.stop) << " -> "
                  << (o.made ? "made" : "\"" + o.message.toStdString() + "\"")
                  << "; files changed: " << changed.join(", ").toStdString() << "; copies: " << copies << "\n";

        EXPECT_EQ(o.made, c.made) << o.message.toStdString();
        EXPECT_LE(copies, 1) << "written twice";
        if (o.made) {
            EXPECT_EQ(copies, 1) << "reported as made, but not there";
            EXPECT_TRUE(o.note.body.contains(token)) << "the note reported is the one written";
            EXPECT_EQ(changed, QStringList{c.write == Write::create ? QString("Trip.md") : QString("Plan.md")});
            if (c.write == Write::append) {
                EXPECT_TRUE(after.value("Plan.md").startsWith(kPlan.trimmed())) << "what was there stays";
            }
            if (c.write == Write::set) {
                EXPECT_EQ(after.value("Plan.md"), QByteArray(kPlan).replace("offline", token.toUtf8()))
                    << "only the changed word changed";
            }
        } else {
            EXPECT_FALSE(o.message.isEmpty());
            EXPECT_EQ(after, before) << "reported as failed: no byte of the folder changed";
        }
    }
}

// The host answers for a write by its id alone, reading the file now: a
// write it never saw didn't land, and once another program changed the file
// it can't say.
TEST_F(NotesFolderLanded, TheHostAnswersForAWriteByReadingTheFileNow)
{
    const QString vault = freshVault(0);
    const QList<RawNote> all = test::sync(NotesImporter::readAll());
    Note ideas;
    for (const RawNote& r : all)
        if (r.title == "Ideas") {
            ideas.id = r.id;
            ideas.folderId = r.folderId.value_or(QString());
        }
    ASSERT_FALSE(ideas.id.isEmpty());
    const auto landed = [](const QString& writeId) {
        return QString::fromUtf8(
            test::sync(NotesBridge::run(QJsonObject{{"op", "landed"}, {"writeId", writeId}})).trimmed());
    };
    EXPECT_EQ(landed("never-sent"), R"({"landed":"no"})");
    test::sync(NotesBridge::read(ideas));

    const QByteArray reply = test::sync(NotesBridge::run(
        QJsonObject{{"op", "append"}, {"id", ideas.id}, {"html", "<div>More</div>"}, {"writeId", "w-1"}}));
    const QString yes = landed("w-1");
    EXPECT_TRUE(yes.startsWith(R"({"landed":"yes","note":{"id":")")) << yes.toStdString();
    EXPECT_TRUE(yes.contains("More")) << yes.toStdString();
    EXPECT_FALSE(reply.isEmpty());

    // Another program writes the file afterwards.
    writeBytes(vault + "/Ideas.md", kIdeas + "Edited elsewhere.\n");
    EXPECT_EQ(landed("w-1"), R"({"landed":"unknown"})");
    // And puts back the bytes the write replaced: the write isn't there.
    writeBytes(vault + "/Ideas.md", kIdeas);
    EXPECT_EQ(landed("w-1"), R"({"landed":"no"})");
}

} // namespace
