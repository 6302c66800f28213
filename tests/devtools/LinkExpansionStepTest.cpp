// The snapshot mode's link expansion step: its two lines, and the step as the
// program runs it.
#include "AppChildEnvironment.h"

#include "devtools/LinkExpansionStep.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

const QDateTime kMarch(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);

// The title fills the first two fields and the one date both date fields, so the notes in these
// tests differ in nothing but title and date.
Note made(const QString& title, const QDateTime& created)
{
    return Note{title, title, "", "Notes", "", created, created, {}};
}

} // namespace

TEST(LinkExpansionStep, DiagnosisLine)
{
    EXPECT_EQ(LinkExpansionStep::dateText(kMarch), "2025-03-01 08:00:00 +0000");
    // Times are turned into UTC before printing: 09:05:07 at an offset of 3600 seconds is
    // 08:05:07.
    EXPECT_EQ(LinkExpansionStep::dateText(QDateTime(QDate(2025, 3, 1), QTime(9, 5, 7), QTimeZone(3600))),
              "2025-03-01 08:05:07 +0000");
    EXPECT_EQ(LinkExpansionStep::diagnosisLine(kMarch, made("Tides", kMarch.addDays(2)), 3, true),
              QString::fromUtf8("first import: 2025-03-01 08:00:00 +0000 · newest note: Tides created "
                                "2025-03-03 08:00:00 +0000 · candidates: 3 · enabled: true"));
    // Without a newest note both its title and its date become a dash, so the line keeps all its
    // parts.
    EXPECT_EQ(LinkExpansionStep::diagnosisLine(kMarch, std::nullopt, 0, false),
              QString::fromUtf8("first import: 2025-03-01 08:00:00 +0000 · newest note: - created - · "
                                "candidates: 0 · enabled: false"));
}

TEST(LinkExpansionStep, NewestNoteIsTheFirstOfTheLatest)
{
    EXPECT_FALSE(LinkExpansionStep::newestNote({}));
    // The list is out of date order and two notes share the latest date, so "a" can win only by
    // standing before "b". An empty list gives no note.
    const QList<Note> notes{made("old", kMarch), made("a", kMarch.addDays(1)), made("b", kMarch.addDays(1)),
                            made("older", kMarch.addDays(-1))};
    EXPECT_EQ(LinkExpansionStep::newestNote(notes)->title, "a");
}

TEST(LinkExpansionStep, ResultLineAlwaysHasTheBlank)
{
    // With both parts empty two blanks are left, one after the colon and one that always follows
    // the first part. The pattern in the last test relies on that second blank.
    EXPECT_EQ(LinkExpansionStep::resultLine("", std::nullopt), "expand links:  ");
    EXPECT_EQ(LinkExpansionStep::resultLine("5 notes", std::nullopt), "expand links: 5 notes ");
    EXPECT_EQ(LinkExpansionStep::resultLine("5 notes", QString("Couldn't add.")),
              "expand links: 5 notes Couldn't add.");
}

TEST(LinkExpansionStep, RunsInTheSnapshotModeWhenAsked)
{
    // The runs with the flag and without it, side by side, each in its own folder.
    test::TempDir dir;
    test::TempDir plainDir;
    QProcessEnvironment env = test::appChildEnvironment(dir);
    env.insert("KESTRIN_TIME_SCALE", test::kQuickWaits);
    QProcessEnvironment plainEnv = test::appChildEnvironment(plainDir);
    plainEnv.insert("KESTRIN_TIME_SCALE", test::kQuickWaits);
    QProcess plain;
    plain.setProcessEnvironment(plainEnv);
    // Nothing here reads this run's error output, and a pipe nobody empties can fill up and stall
    // the program, so it is discarded.
    plain.setStandardErrorFile(QProcess::nullDevice());
    // start() returns at once, so this run goes on while runProgram below blocks for the other
    // one.
    plain.start(test::programPath("Kestrin"),
                {"--demo", "--snapshot", plainDir.file("plain.png"), "--size", "960x640", "--wait", "1"});
    const auto r = test::runProgram(
        test::programPath("Kestrin"),
        {"--demo", "--snapshot", dir.file("main.png"), "--size", "960x640", "--wait", "1", "--expand-links"}, env, {},
        120000);
    ASSERT_TRUE(plain.waitForFinished(120000));
    ASSERT_FALSE(r.crashed) << r.err.constData();
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QString out = QString::fromUtf8(r.out);
    // Other output may come before the two lines, but nothing may stand between them. The note's
    // date may be a dash, and the count and result are left open because they depend on the
    // library; "enabled: false" is fixed.
    const QRegularExpression diagnosis(QString::fromUtf8(
        "(^|\\n)first import: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 · newest note: [^\\n]+ created "
        "(-|\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000) · candidates: \\d+ · enabled: false\\nexpand links: "
        "[^\\n]* \\n"));
    EXPECT_TRUE(diagnosis.match(out).hasMatch()) << r.out.constData();

    // Without the flag neither line is printed.
    const QByteArray plainOut = plain.readAllStandardOutput();
    EXPECT_FALSE(plainOut.contains("expand links:")) << plainOut.constData();
}
