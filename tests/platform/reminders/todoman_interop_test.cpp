// A real task tool on the same folder: what todoman writes we read, and
// what we change todoman sees.
#include "ReminderFiles.h"

#include "platform/reminders/VTodoBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace kestrin;
using test::ReminderFiles;

namespace {

QString todomanProgram()
{
    for (const char* name : {"todo", "todoman"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

class Todoman {
public:
    Todoman(const QString& program, ReminderFiles& files) : program_(program)
    {
        config_ = files.dir.file("todoman.py");
        ReminderFiles::write(config_, QStringLiteral("path = \"%1/*\"\ncache_path = \"%2\"\n"
                                                     "date_format = \"%Y-%m-%d\"\ntime_format = \"%H:%M\"\n")
                                          .arg(files.folder.path(), files.dir.file("todoman-cache.sqlite"))
                                          .toUtf8());
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", files.dir.path());
        env_.insert("XDG_CACHE_HOME", files.dir.file("cache"));
        // todoman sets its time locale from these; C.UTF-8 exists everywhere.
        env_.insert("LANG", "C.UTF-8");
        env_.insert("LC_ALL", "C.UTF-8");
    }
    test::ProcessResult run(const QStringList& args) const
    {
        return test::runProgram(program_, QStringList{"--config", config_, "--color", "never"} + args, env_);
    }
    // Every task, open or not, as todoman's stable JSON lists them.
    QJsonArray all() const
    {
        const test::ProcessResult r = run({"--porcelain", "list", "--status", "ANY"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out).array();
    }
    static std::optional<QJsonObject> bySummary(const QJsonArray& tasks, const QString& summary)
    {
        for (const QJsonValue& t : tasks)
            if (t.toObject().value("summary").toString() == summary)
                return t.toObject();
        return std::nullopt;
    }

private:
    QString program_;
    QString config_;
    QProcessEnvironment env_;
};

} // namespace

TEST(TodomanInterop, EachReadsWhatTheOtherWrites)
{
    const QString program = todomanProgram();
    if (program.isEmpty())
        GTEST_SKIP() << "todoman is not installed (neither `todo` nor `todoman` is on PATH); "
                        "scripts/setup installs it";
    ReminderFiles files;
    files.list("work", "Work");
    const Todoman todoman(program, files);

    // todoman writes, we read.
    const QDateTime at = QDateTime(QDate::currentDate().addDays(2), QTime(15, 30));
    test::ProcessResult made = todoman.run(
        {"new", "--list", "Work", "--due", at.toString("yyyy-MM-dd HH:mm"), "--priority", "high", "Call the plumber"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    made = todoman.run({"new", "--list", "Work", "--due", at.date().toString("yyyy-MM-dd"), "Whole day"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    RemindersStore store(RemindersStore::Source::folder);
    test::await(store.load());
    ASSERT_EQ(store.items().size(), 2);
    const QList<RItem> plumber = store.search("plumber", 8);
    ASSERT_EQ(plumber.size(), 1);
    EXPECT_EQ(plumber[0].listID, "work");
    EXPECT_EQ(store.list("work")->name, "Work");
    EXPECT_TRUE(plumber[0].hasTime);
    EXPECT_EQ(*plumber[0].due, at);
    EXPECT_TRUE(plumber[0].isHighPriority());
    const QList<RItem> whole = store.search("whole day", 8);
    ASSERT_EQ(whole.size(), 1);
    EXPECT_FALSE(whole[0].hasTime);
    EXPECT_EQ(*whole[0].due, at.date().startOfDay());

    // We complete one and add one; todoman sees both.
    store.complete({plumber[0].id});
    ASSERT_FALSE(store.error()) << store.error()->toStdString();
    ASSERT_TRUE(store.create("Buy milk", at.date().startOfDay(), QString("work")));
    QJsonArray tasks = todoman.all();
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_TRUE(Todoman::bySummary(tasks, "Call the plumber")->value("completed").toBool());
    const QJsonObject milk = *Todoman::bySummary(tasks, "Buy milk");
    EXPECT_FALSE(milk.value("completed").toBool());
    EXPECT_EQ(milk.value("list").toString(), "Work");
    EXPECT_EQ(milk.value("due").toInteger(), at.date().startOfDay().toSecsSinceEpoch());

    // todoman completes ours; it leaves our open reminders.
    const test::ProcessResult done = todoman.run({"done", QString::number(milk.value("id").toInt())});
    ASSERT_EQ(done.exitCode, 0) << done.err.toStdString();
    test::await(store.load());
    EXPECT_TRUE(store.search("milk", 8).isEmpty());
    EXPECT_EQ(store.items().size(), 1);
}
