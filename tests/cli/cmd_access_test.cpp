// `kestrin access` against the real binary: the report, the four changes,
// their failures, and the rule that only a person at a terminal may widen
// what agents can do.
#include "SampleIndex.h"
#include "cmd_world.h"

#include "privacy/AccessPolicy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrin;
using kestrin::test::HostWorld;
using kestrin::test::ToolResult;

namespace {

const QString kWidenRefused = "kestrin: only a person can widen what agents may do. Change it in Kestrin's Settings "
                              "\u2192 Agents, or run this command yourself in a terminal.\n";

QString report(const HostWorld& w, bool write, bool redact, const QString& hidden)
{
    return QString("This tool may:\n"
                   "  read notes        yes\n"
                   "  write to Notes    %1\n"
                   "  redact secrets    %2\n"
                   "Hidden folders: %3\n"
                   "Settings file: %4/access.json\n")
        .arg(write ? "yes (create and append only; never edit or delete)" : "no  (turn on: kestrin access write on)",
             redact ? "yes (passwords, API keys, card numbers are masked in output)" : "no", hidden, w.dataDir());
}

QString accessFile(const HostWorld& w) { return QDir(w.dataDir()).filePath("access.json"); }

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

AccessPolicy saved(const HostWorld& w) { return AccessPolicy::loadFrom(accessFile(w)); }

} // namespace

TEST(AccessCommand, ReportWithoutAFileShowsTheDefaultsAndCreatesNothing)
{
    HostWorld w;
    const ToolResult r = w.run({"access"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report(w, false, true, "none"));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(QFileInfo::exists(w.dataDir())) << "not even the data folder";

    // The environment switch allows writing, but the report shows the file.
    w.environment().insert("KESTRIN_ALLOW_WRITE", "1");
    EXPECT_EQ(w.run({"access"}).out, report(w, false, true, "none"));
}

TEST(AccessCommand, FailuresSaveNothing)
{
    HostWorld w;
    const struct {
        QStringList words;
        QString message;
    } cases[] = {
        {{"access", "write", "maybe"}, "say on or off"},
        {{"access", "write"}, "say on or off"},
        {{"access", "redact", "1"}, "say on or off"},
        {{"access", "redact", "enabled", "on"}, "say on or off"}, // only the first word counts
        {{"access", "exclude"}, "which folder? e.g. kestrin access exclude Finance"},
        {{"access", "Exclude", "Work"},
         "unknown: access Exclude. Try: access, access exclude <folder>, access include <folder>, access write on|off, "
         "access redact on|off"},
        {{"access", "show"},
         "unknown: access show. Try: access, access exclude <folder>, access include <folder>, access write on|off, "
         "access redact on|off"},
    };
    for (const auto& c : cases) {
        const ToolResult r = w.run(c.words);
        EXPECT_EQ(r.status, 1) << c.words.join(' ').toStdString();
        EXPECT_EQ(r.err, "kestrin: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(QFileInfo::exists(accessFile(w)));
    }
}

TEST(AccessCommand, TighteningNeedsNoTerminal)
{
    HostWorld w;
    w.writePolicy(true, false);
    ToolResult r = w.run({"access", "write", "OFF"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, report(w, false, false, "none"));
    r = w.run({"access", "redact", "Yes"});
    EXPECT_EQ(r.out, report(w, false, true, "none"));
    EXPECT_EQ(saved(w), (AccessPolicy{{}, false, true}));
    // The file is pretty-printed JSON with sorted keys.
    EXPECT_EQ(fileBytes(accessFile(w)), AccessPolicy{}.toJson());
}

TEST(AccessCommand, ExcludeTakesTheIndexsLetterCaseAndIsAllOrNothing)
{
    HostWorld w;
    test::buildSampleIndex(w.dataDir());
    ToolResult r = w.run({"access", "exclude", "work", "recipes"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, report(w, false, true, "Work, Recipes"));
    r = w.run({"access", "exclude", "WORK"});
    EXPECT_EQ(r.out, report(w, false, true, "Work, Recipes")) << "already hidden: nothing added";

    // The second name is no folder of the index: the first is not saved either.
    r = w.run({"access", "exclude", "Home", "Holidays"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrin: no folder called \u201CHolidays\u201D. See: kestrin folders\n");
    EXPECT_EQ(saved(w).excludeFolders, (QStringList{"Work", "Recipes"}));

    // A hidden folder is gone from what the tool lists.
    r = w.run({"folders"});
    EXPECT_FALSE(r.out.contains("Work  (")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Home  (4)")) << r.out.toStdString();
}

TEST(AccessCommand, WithoutAnIndexNamesAreStoredAsTyped)
{
    HostWorld w;
    ToolResult r = w.run({"access", "exclude", "work", "Work", "exclude"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // A folder named like a sub-command is an ordinary operand.
    EXPECT_EQ(r.out, report(w, false, true, "work, Work, exclude"));

    // Showing a hidden folder again widens access: refused here…
    r = w.run({"access", "include", "WORK"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kWidenRefused);
    EXPECT_EQ(saved(w).excludeFolders, (QStringList{"work", "Work", "exclude"}));

    // …but an include that shows nothing again changes nothing and is fine.
    for (const QStringList& words : {QStringList{"access", "include"}, QStringList{"access", "include", "Home"}}) {
        r = w.run(words);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, report(w, false, true, "work, Work, exclude"));
    }

    // At a terminal both letter cases go at once.
    r = test::runAtTerminal(w, {"access", "include", "WORK"});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_EQ(r.out, QString(report(w, false, true, "exclude")).replace("\n", "\r\n"));
    EXPECT_EQ(saved(w).excludeFolders, QStringList{"exclude"});
}

TEST(AccessCommand, WideningIsRefusedWithoutAPersonAtATerminal)
{
    HostWorld w;
    w.writePolicy(false, true, {"Private"});
    const QByteArray before = fileBytes(accessFile(w));
    for (const QStringList& words : {QStringList{"access", "write", "on"}, QStringList{"access", "redact", "off"},
                                     QStringList{"access", "include", "private"}}) {
        const ToolResult r = w.run(words);
        EXPECT_EQ(r.status, 1) << words.join(' ').toStdString();
        EXPECT_EQ(r.err, kWidenRefused);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(fileBytes(accessFile(w)), before);
    }
    // Setting a switch to what it already is widens nothing.
    EXPECT_EQ(w.run({"access", "write", "off"}).status, 0);
}

TEST(AccessCommand, APersonAtATerminalMayWiden)
{
    HostWorld w;
    ToolResult r = test::runAtTerminal(w, {"access", "write", "YES"});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_EQ(r.out, QString(report(w, true, true, "none")).replace("\n", "\r\n"));
    r = test::runAtTerminal(w, {"access", "redact", "false"});
    EXPECT_EQ(r.out, QString(report(w, true, false, "none")).replace("\n", "\r\n"));
    EXPECT_EQ(saved(w), (AccessPolicy{{}, true, false}));
}
