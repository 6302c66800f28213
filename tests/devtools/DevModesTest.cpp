// The launch-argument readers.
#include "AppChildEnvironment.h"

#include "devtools/DevModes.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <cmath>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::DevModes;

namespace {
// Puts the program's name first, as in a real argument list.
QStringList args(std::initializer_list<const char*> words)
{
    QStringList out{"Kestrin"};
    for (const char* w : words)
        out.append(QString::fromUtf8(w));
    return out;
}
} // namespace

// The word after the option is its value even when it looks like an option itself. An empty word
// is a value too, while no word at all gives none. Names must match whole: "--capture=a" is not
// "--capture", nor "--darker" "--dark".
TEST(DevModes, ValueIsTheArgumentAfterTheFirstOccurrence)
{
    EXPECT_FALSE(valueIn(args({"--capture"}), "--capture"));
    EXPECT_EQ(valueIn(args({"--capture", "--dark"}), "--capture"), QString("--dark"));
    EXPECT_EQ(valueIn(args({"--capture", "a", "--capture", "b"}), "--capture"), QString("a"));
    EXPECT_FALSE(valueIn(args({"--capture=a"}), "--capture"));
    EXPECT_EQ(valueIn(args({"--capture", ""}), "--capture"), QString(""));
    EXPECT_TRUE(hasFlagIn(args({"x", "--dark"}), "--dark"));
    EXPECT_FALSE(hasFlagIn(args({"--darker"}), "--dark"));
}

// The whole word must be a number, so a unit or a blank on either side refuses it rather than
// being skipped. Exponents, hexadecimal (0x10 is 16) and infinity are taken, so a caller can't
// count on a finite or positive result.
TEST(DevModes, Numbers)
{
    EXPECT_EQ(numberIn(args({"--wait", "2.5"}), "--wait"), 2.5);
    EXPECT_EQ(numberIn(args({"--wait", "-2"}), "--wait"), -2.0);
    EXPECT_EQ(numberIn(args({"--wait", "1e3"}), "--wait"), 1000.0);
    EXPECT_EQ(numberIn(args({"--wait", "0x10"}), "--wait"), 16.0);
    EXPECT_TRUE(std::isinf(*numberIn(args({"--wait", "inf"}), "--wait")));
    for (const char* bad : {"2.5s", " 2.5", "2.5 ", "", "abc", "\t1"})
        EXPECT_FALSE(numberIn(args({"--wait", bad}), "--wait")) << bad;
    EXPECT_FALSE(numberIn(args({}), "--wait"));
}

// The value is split at each small "x", parts that are no numbers are dropped, and exactly two
// must remain. "800xabcx600" therefore gives 800 by 600, while "800x600x400" leaves three and
// "800X600" none, and both fall back to 1000 by 700.
TEST(DevModes, WindowSize)
{
    const std::pair<const char*, QSizeF> cases[] = {
        {"800x600", {800, 600}},  {"800x600x", {800, 600}}, {"x800xx600", {800, 600}}, {"800xabcx600", {800, 600}},
        {"1e3x7e2", {1000, 700}}, {"800X600", {1000, 700}}, {"800", {1000, 700}},      {"800x600x400", {1000, 700}},
    };
    for (const auto& [value, size] : cases)
        EXPECT_EQ(windowSizeIn(args({"--size", value})), size) << value;
    EXPECT_EQ(windowSizeIn(args({"--size"})), QSizeF(1000, 700));
    EXPECT_EQ(windowSizeIn(args({})), QSizeF(1000, 700));
}

// Steps count from 1 to 5, and 0 and 6 lie just outside. Unlike the number reader this one wants a
// whole number, so "2.0" is refused; a plus sign is allowed, and a number too large for an integer
// gives no step instead of wrapping round.
TEST(DevModes, TourStep)
{
    EXPECT_EQ(tourStepIn(args({"--tour", "1"})), TourStep::ask);
    EXPECT_EQ(tourStepIn(args({"--tour", "5"})), TourStep::privacy);
    EXPECT_EQ(tourStepIn(args({"--tour", "+2"})), TourStep::sidebar);
    for (const char* bad : {"0", "6", "-1", "2.0", " 2", "", "two", "+", "99999999999999999999"})
        EXPECT_FALSE(tourStepIn(args({"--tour", bad}))) << bad;
    EXPECT_FALSE(tourStepIn(args({"--tour"})));
    EXPECT_FALSE(tourStepIn(args({})));
}

// An option the application doesn't take is named, never ignored; the values
// of its options are never judged, whatever they look like.
TEST(DevModes, AnOptionTheApplicationDoesntTakeIsNamed)
{
    // "--replace" takes two values, so "--old" and "--new" pass unjudged, while "--cap" after "a"
    // and "b" is judged and isn't accepted as short for "--capture". A known option lacking its
    // value is no unknown option, and neither is a lone "-".
    const struct {
        QStringList words;
        std::optional<QString> unknown;
    } cases[] = {
        {{}, std::nullopt},
        {{"--quit"}, QString("--quit")},
        {{"--demo", "--tab-ask", "--capture"}, std::nullopt},
        {{"--demo", "-q"}, QString("-q")},
        {{"--tour", "2", "--dakr"}, QString("--dakr")},
        {{"--snapshot", "out.png", "--ask", "-5 degrees?", "--apply"}, std::nullopt},
        {{"--edit-note", "Trip", "--replace", "--old", "--new"}, std::nullopt},
        {{"--replace", "a", "b", "--cap"}, QString("--cap")},
        {{"-"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.join(' ').toStdString());
        // These words go in without the program's name, unlike the lists made by args().
        EXPECT_EQ(unknownOptionIn(c.words), c.unknown);
    }
}

// `Kestrin --quit` and the like said nothing and exited 0: the program names
// the option and exits 2 before it opens anything. Qt's own options (taken
// out by the application object) are no unknown options.
TEST(DevModes, TheApplicationRefusesAnOptionItDoesntTakeByName)
{
    for (const QStringList& words : {QStringList{"--quit"}, QStringList{"-style", "Fusion", "--demo", "--quit"}}) {
        SCOPED_TRACE(words.join(' ').toStdString());
        // Each run gets a new folder, since the last check is that nothing was made in it.
        test::TempDir dir;
        const auto r = test::runProgram(test::programPath("Kestrin"), words, test::appChildEnvironment(dir), {}, 60000);
        // The exit code means nothing after a crash, so this has to hold first.
        ASSERT_FALSE(r.crashed) << r.err.constData();
        EXPECT_EQ(r.exitCode, 2);
        // (After whatever Qt says of the session.)
        EXPECT_TRUE(r.err.endsWith("\nKestrin: unknown option --quit (Kestrin --help lists the options)\n")
                    || r.err == "Kestrin: unknown option --quit (Kestrin --help lists the options)\n")
            << r.err.constData();
        // The complaint goes to the error output only, so a caller reading the standard output
        // gets nothing.
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(QFileInfo::exists(dir.file("kestrin"))) << "no data folder made";
    }
}
