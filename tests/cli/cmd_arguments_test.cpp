// The tool's argument words as a person or an agent types them: decoded as
// the locale says (UTF-8, Latin-1, Shift-JIS), or refused by name when they
// aren't text in it, never written as U+FFFD; and an option no command has
// refused by name, never searched for or written as a word.
#include "cmd_world.h"

#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::readAll;
using kestrin::test::ToolResult;
using kestrin::test::writeBytes;

namespace {

// Runs kestrin with argument words given as bytes (QProcess would encode
// them as UTF-8), in the world's environment with `extra` over it.
ToolResult runBytes(HostWorld& w, const QList<QByteArray>& words, const QStringList& extra = {})
{
    QProcessEnvironment env = w.environment();
    for (const QString& kv : extra)
        env.insert(kv.section('=', 0, 0), kv.section('=', 1));
    std::vector<std::string> args{test::programPath("kestrin").toStdString()};
    for (const QByteArray& word : words)
        args.emplace_back(word.constData(), std::size_t(word.size()));
    std::vector<std::string> vars;
    for (const QString& kv : env.toStringList())
        vars.push_back(kv.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string out = w.scratch("run.out").toStdString();
    const std::string err = w.scratch("run.err").toStdString();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::dup2(in, 0) < 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ToolResult r;
    r.crashed = !WIFEXITED(status);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.rawOut = readAll(QString::fromStdString(out));
    r.out = QString::fromUtf8(r.rawOut);
    r.err = QString::fromUtf8(readAll(QString::fromStdString(err)));
    return r;
}

// Every file of the folder with its bytes, to see that nothing was written.
QMap<QString, QByteArray> filesIn(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        files.insert(f.fileName(), readAll(f.filePath()));
    return files;
}

class Arguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        vault = w.scratch("vault");
        writeBytes(vault + "/Inbox.md", "# Inbox\n\nrenew the passport\n");
        ASSERT_EQ(w.run({"config", "notes-folder", vault}).status, 0);
        ASSERT_EQ(w.run({"sync"}).status, 0);
        w.writePolicy(true, true, {});
        inbox = w.run({"search", "--local", "--json", "passport"}).out.section("\"id\": \"", 1).section('"', 0, 0);
        ASSERT_FALSE(inbox.isEmpty());
    }

    // A locale of the character set made for this test (glibc's localedef,
    // from the locales package): the machine need not have it.
    QStringList locale(const QString& name, const QString& source, const QString& charset)
    {
        const QString folder = w.scratch("locales");
        QDir().mkpath(folder);
        QProcess def;
        def.start("localedef", {"-c", "-i", source, "-f", charset, folder + "/" + name});
        EXPECT_TRUE(def.waitForFinished(60000));
        EXPECT_TRUE(QFileInfo(folder + "/" + name).isDir()) << def.readAllStandardError().toStdString();
        return {"LOCPATH=" + folder, "LANG=" + name, "LC_ALL=" + name};
    }

    HostWorld w;
    QString vault;
    QString inbox;
};

// Refused as every failure of the tool is: its message alone, status 1.
void expectRefused(const ToolResult& r, const QString& message)
{
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: " + message + "\n");
    EXPECT_EQ(r.out, "");
}

} // namespace

// Latin-1 or Shift-JIS bytes in a UTF-8 locale are no text: the command
// names the argument, writes nothing and searches for nothing.
TEST_F(Arguments, BytesThatArentTextInTheLocaleAreRefusedByName)
{
    const QByteArray latin1 = "caf\xe9";
    const QByteArray shiftJis = "\x93\xfa\x96\x7b";
    const struct {
        QList<QByteArray> words;
        QString named;
    } cases[] = {
        {{"create", "--title", latin1, "--body", "x"}, "the argument to --title"},
        {{"create", "--title", "Trip", "--body", shiftJis}, "the argument to --body"},
        {{"append", "", "--text", latin1}, "the argument to --text"},
        {{"recent", "--folder", shiftJis}, "the argument to --folder"},
        {{"search", "--local", latin1}, "the argument \u201Ccaf\\xE9\u201D"},
        {{"read", shiftJis}, "the argument \u201C\\x93\\xFA\\x96{\u201D"},
        {{"--json", "search", latin1}, "the argument \u201Ccaf\\xE9\u201D"},
    };
    const QByteArray index = readAll(w.dataDir() + "/notes.sqlite");
    const QMap<QString, QByteArray> before = filesIn(vault);
    for (const QStringList& lang : {QStringList{"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, QStringList{"LANG=C"}}) {
        for (auto c : cases) {
            if (c.words.first() == "append")
                c.words[1] = inbox.toUtf8();
            SCOPED_TRACE(lang.join(' ').toStdString() + " " + c.words.join(' ').toStdString());
            expectRefused(runBytes(w, c.words, lang),
                          c.named + " isn't valid text in this locale; nothing was written");
        }
    }
    EXPECT_EQ(filesIn(vault), before);
    EXPECT_EQ(readAll(w.dataDir() + "/notes.sqlite"), index);
}

// In a Latin-1 or Shift-JIS locale the same bytes are the person's text, and
// the note is written in UTF-8 as they read.
TEST_F(Arguments, ArgumentsAreDecodedAsTheLocaleSays)
{
    const struct {
        QString locale, source, charset;
        QByteArray title, body, text;
        QString file, written;
    } cases[] = {
        {"en_US.ISO-8859-1", "en_US", "ISO-8859-1", "Caf\xe9", "na\xefve", "cr\xe8me", "Caf\u00E9.md",
         "# Caf\u00E9\n\nna\u00EFve\n"},
        {"ja_JP.SJIS", "ja_JP", "SHIFT_JIS", "\x93\xfa\x96\x7b", "\x82\xa0", "\x82\xa2", "\u65E5\u672C.md",
         "# \u65E5\u672C\n\n\u3042\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.toStdString());
        const QStringList lang = locale(c.locale, c.source, c.charset);
        const ToolResult created = runBytes(w, {"create", "--title", c.title, "--body", c.body}, lang);
        ASSERT_EQ(created.status, 0) << created.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(readAll(vault + "/" + c.file)), c.written);
        const ToolResult appended = runBytes(w, {"append", inbox.toUtf8(), "--text", c.text}, lang);
        ASSERT_EQ(appended.status, 0) << appended.err.toStdString();
    }
    EXPECT_EQ(QString::fromUtf8(readAll(vault + "/Inbox.md")),
              "# Inbox\n\nrenew the passport\n\ncr\u00E8me\n\n\u3044\n");
}

// A mistyped option is refused by name with status 2, as a usage error; it is
// never searched for, written, or taken for a note's id. After "--" every
// word is the command's, options or not; a negative number is a word.
TEST_F(Arguments, AnOptionNoCommandHasIsRefusedByName)
{
    const QByteArray index = readAll(w.dataDir() + "/notes.sqlite");
    const QMap<QString, QByteArray> before = filesIn(vault);
    const struct {
        QStringList words;
        QString message;
    } cases[] = {
        {{"search", "--limt", "5", "passport"}, "unknown option --limt"},
        {{"search", "--local", "passport", "-l"}, "unknown option -l"},
        {{"read", "--jsn", "x"}, "unknown option --jsn"},
        {{"recent", "--folders", "Notes"}, "unknown option --folders"},
        {{"create", "--titel", "Trip", "--body", "x"}, "unknown option --titel"},
        {{"create", "--title", "Trip", "--body", "x", "--folder", "Notes", "--folder", "Work"},
         "--folder is given twice"},
        {{"append", "p1", "--txt", "more"}, "unknown option --txt"},
        {{"sync", "--rebuilt"}, "unknown option --rebuilt"},
        {{"config", "notes-folder", "--clean"}, "unknown option --clean"},
        {{"access", "exclude", "--all"}, "unknown option --all"},
        {{"connect", "--force"}, "unknown option --force"},
        {{"doctor", "--note"}, "unknown option --note"},
    };
    for (auto c : cases) {
        if (c.words.first() == "append")
            c.words[1] = inbox;
        SCOPED_TRACE(c.words.join(' ').toStdString());
        expectRefused(w.run(c.words), c.message);
    }
    EXPECT_EQ(filesIn(vault), before);
    EXPECT_EQ(readAll(w.dataDir() + "/notes.sqlite"), index);

    // After "--" the words are the question, and a switch given twice is one.
    ToolResult r = w.run({"search", "--local", "--json", "--json", "--", "--limt", "-x"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("\"query\": \"--limt -x\"")) << r.out.toStdString();
    r = w.run({"search", "--local", "--json", "-5", "passport"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("\"query\": \"-5 passport\"")) << r.out.toStdString();
    r = w.run({"create", "--title", "Dashes", "--", "--body"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(QFileInfo::exists(vault + "/Dashes.md"));
    r = w.run({"append", inbox, "--text", "--not-an-option"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(readAll(vault + "/Inbox.md").endsWith("\n\n--not-an-option\n"));
    // The notes folder is still cleared by its own switch.
    r = w.run({"config", "notes-folder", "--clear"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "No notes folder: the notes host serves its own store.\n");
}
