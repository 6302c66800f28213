// The ICU regex wrapper: UTF-16 ranges, captures, templates, options, invalid
// patterns and the time limit for hostile input.
#include "text/Regex.h"

#include <QtConcurrent/QtConcurrentMap>

#include <atomic>

#include <gtest/gtest.h>

using namespace kestrin::text;

// Exercises Regex through its searches, replacements and splits, with positions counted in UTF-16
// units. The last test holds the region calls to simpler ones: findAllIn and findIn must agree
// with a search in a copy of the region, shifted by its start, and findAt with findIn tried at one
// candidate after another. Invalid patterns and searches that run past their time limit are
// expected to give no match, and replace then returns its subject unchanged.
TEST(Regex, RangesAreUtf16WithAstralCharacters)
{
    // U+1F600 and U+1D400 take two UTF-16 units each.
    const QString s = QString::fromUtf8("\U0001F600 ab \U0001D400 ab");
    Regex re(QStringLiteral("ab"));
    ASSERT_TRUE(re.isValid());
    auto first = re.find(s);
    ASSERT_TRUE(first);
    // The first astral character takes units 0 and 1 and the space 2, so ab begins at 3. A space
    // at 5, the second pair at 6 and 7 and a space at 8 put the other ab at 9.
    EXPECT_EQ(first->start, 3);
    EXPECT_EQ(first->end, 5);
    EXPECT_EQ(first->text(), QStringLiteral("ab"));

    auto all = re.findAll(s);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1].start, 9);
    EXPECT_EQ(all[1].end, 11);

    auto second = re.find(s, 4);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->start, 9);
    // Position 10 is inside the last ab, where no whole match is left. A start past the end of the
    // text gives no match rather than an error.
    EXPECT_FALSE(re.find(s, 10));
    EXPECT_FALSE(re.find(s, s.size() + 1));

    // "." consumes a whole code point, so the range spans the surrogate pair.
    auto dot = Regex(QStringLiteral("\\s.\\s")).find(s, 5);
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->start, 5);
    // A space at 5, the pair at 6 and 7 and a space at 8 make four units for three characters.
    EXPECT_EQ(dot->length(), 4);
}

TEST(Regex, CapturesAndGroupsThatDidNotTakePart)
{
    Regex re(QStringLiteral("(\\d+)-(\\d+)(x)?"));
    auto m = re.find(QStringLiteral("call 555-1234 now"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(0), QStringLiteral("555-1234"));
    EXPECT_EQ(m->group(1), QStringLiteral("555"));
    EXPECT_EQ(m->group(2), QStringLiteral("1234"));
    EXPECT_EQ(m->groupStarts[2], 9);
    // The optional (x)? matched nothing, which shows as a start of -1 and empty text. A number the
    // pattern doesn't have, such as 7, is answered the same way by hasGroup.
    EXPECT_FALSE(m->hasGroup(3));
    EXPECT_EQ(m->groupStarts[3], -1);
    EXPECT_EQ(m->group(3), QString());
    EXPECT_FALSE(m->hasGroup(7));
}

TEST(Regex, ReplaceTemplatesAndFunctions)
{
    struct Case {
        const char* pattern;
        const char* subject;
        const char* templ;
        const char* expected;
    };
    // A template knows $n, ${name} and backslash escapes. A group number takes only as many digits
    // as still name an existing group, so $12 with one group is group 1 followed by the character
    // 2, and a $ with nothing after it stays. x* on abc matches the empty text at 0, 1, 2 and 3,
    // which gives four dashes.
    const Case cases[] = {
        {"(\\w+)@(\\w+)", "me@home and you@work", "$2:$1", "home:me and work:you"},
        {"\\*\\*(.+?)\\*\\*", "a **bold** b **x**", "$1", "a bold b x"},
        {"(a)", "banana", "[$0$1]", "b[aa]n[aa]n[aa]"},
        {"(a)", "a", "$12", "a2"}, // only group 1 exists
        {"(a)", "a", "\\$1 costs $", "$1 costs $"},
        {"(?<word>\\w+)", "hi", "<${word}>", "<hi>"},
        {"\\s*\\[\\d+\\]", "text [1] and [23].", "", "text and."},
        {"\\n{3,}", "a\n\n\n\nb\n\nc", "\n\n", "a\n\nb\n\nc"},
        {"x*", "abc", "-", "-a-b-c-"}, // empty matches between characters
        {"nothing", "unchanged", "X", "unchanged"},
    };
    for (const Case& c : cases) {
        Regex re(QString::fromUtf8(c.pattern));
        ASSERT_TRUE(re.isValid()) << c.pattern << " " << re.errorText().toStdString();
        EXPECT_EQ(re.replace(QString::fromUtf8(c.subject), QString::fromUtf8(c.templ)), QString::fromUtf8(c.expected))
            << c.pattern;
    }

    Regex digits(QStringLiteral("\\d+"));
    // The function is called for each match in turn: 1, 22 and 333 are replaced by their lengths.
    EXPECT_EQ(
        digits.replace(QStringLiteral("a1b22c333"), [](const Regex::Match& m) { return QString::number(m.length()); }),
        QStringLiteral("a1b2c3"));
}

TEST(Regex, EmptyMatchesStepOverSurrogatePairs)
{
    const QString s = QString::fromUtf8("\U0001F600");
    auto all = Regex(QStringLiteral("")).findAll(s);
    // After the empty match at 0 the search moves on by a whole code point, to 2, the end of the
    // text. A step of one unit would add a third match in the middle of the pair.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].start, 0);
    EXPECT_EQ(all[1].start, 2);
}

TEST(Regex, OptionsAndUnicodeCaseInsensitivity)
{
    // Ignoring case covers accented and Greek letters too, and an inline (?i) has the same effect
    // as the flag.
    EXPECT_TRUE(Regex(QString::fromUtf8("ÉCOLE"), Regex::CaseInsensitive).contains(QString::fromUtf8("une école")));
    EXPECT_FALSE(Regex(QString::fromUtf8("ÉCOLE")).contains(QString::fromUtf8("une école")));
    EXPECT_TRUE(Regex(QString::fromUtf8("σοφία"), Regex::CaseInsensitive).contains(QString::fromUtf8("ΣΟΦΊΑ")));
    EXPECT_TRUE(Regex(QStringLiteral("(?i)to.?dos?")).contains(QStringLiteral("My TODO list")));

    const QString lines = QStringLiteral("one\ntwo");
    // Without flags ^ holds only at the start of the text and the dot stops at a line break.
    // MultiLine lifts the first limit, DotAll the second.
    EXPECT_FALSE(Regex(QStringLiteral("^two$")).contains(lines));
    EXPECT_TRUE(Regex(QStringLiteral("^two$"), Regex::MultiLine).contains(lines));
    EXPECT_FALSE(Regex(QStringLiteral("one.two")).contains(lines));
    EXPECT_TRUE(Regex(QStringLiteral("one.two"), Regex::DotAll).contains(lines));

    // \d is Unicode: Arabic-Indic digits count.
    EXPECT_TRUE(Regex(QStringLiteral("^\\d+(\\.\\d+){1,3}$")).matchesWhole(QString::fromUtf8("١.٢")));
    EXPECT_TRUE(Regex(QStringLiteral("\\d+")).matchesWhole(QStringLiteral("123")));
    // The match has to cover the whole text: 123 alone would be found in 123a, but the letter left
    // over makes this false.
    EXPECT_FALSE(Regex(QStringLiteral("\\d+")).matchesWhole(QStringLiteral("123a")));
}

TEST(Regex, InvalidPatternMatchesNothing)
{
    // A pattern that doesn't compile still leaves an object that answers each call: no match, an
    // empty list, the subject unchanged, or the whole text as one piece.
    Regex re(QStringLiteral("(unclosed"));
    EXPECT_FALSE(re.isValid());
    EXPECT_FALSE(re.errorText().isEmpty());
    EXPECT_FALSE(re.find(QStringLiteral("(unclosed")));
    EXPECT_TRUE(re.findAll(QStringLiteral("(unclosed")).isEmpty());
    EXPECT_FALSE(re.matchesWhole(QStringLiteral("")));
    EXPECT_EQ(re.replace(QStringLiteral("keep"), QStringLiteral("x")), QStringLiteral("keep"));
    EXPECT_EQ(re.split(QStringLiteral("a,b")), QStringList{QStringLiteral("a,b")});
}

TEST(Regex, CatastrophicPatternTimesOutAsNoMatch)
{
    // The nested repeats can divide 40 letters in 2^39 ways, and the ! at the end makes them all
    // fail, so without the limit the search would in practice not finish.
    const QString hostile = QString(40, u'a') + QStringLiteral("!");
    Regex re(QStringLiteral("^(a+)+$"), Regex::NoOptions, 50);
    ASSERT_TRUE(re.isValid());
    EXPECT_FALSE(re.find(hostile));
    EXPECT_TRUE(re.findAll(hostile).isEmpty());
    EXPECT_FALSE(re.matchesWhole(hostile));
    EXPECT_EQ(re.replace(hostile, QStringLiteral("x")), hostile);
    // The same pattern still works where it is quick.
    EXPECT_TRUE(re.find(QStringLiteral("aaaa")));
}

TEST(Regex, TimeLimitHoldsPerSearchNotPerText)
{
    // Many quick matches must all be found however long the whole walk takes.
    QString s;
    for (int i = 0; i < 20000; ++i)
        s += QStringLiteral("word%1 ").arg(i);
    Regex re(QStringLiteral("word\\d+"), Regex::NoOptions, 5);
    EXPECT_EQ(re.findAll(s).size(), 20000);
}

TEST(Regex, SplitKeepsEmptyPieces)
{
    Regex comma(QStringLiteral(",\\s*"));
    // Four separators give five pieces: the two commas in a row leave an empty one between them,
    // and the comma at the end leaves an empty one after it.
    EXPECT_EQ(comma.split(QStringLiteral("a, b,,c,")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c"), QString()}));
    // An empty text gives one empty piece, not an empty list.
    EXPECT_EQ(comma.split(QString()), QStringList{QString()});
}

TEST(Regex, EscapeMatchesItselfLiterally)
{
    // The first text gathers the usual metacharacters. The second holds \E and \Q, which would
    // break an escape that merely wrapped the text in a \Q...\E quotation.
    const QString literals[] = {
        QStringLiteral("a.b*c+d?e(f)g[h]i{j}k^l$m|n\\o/p"),
        QStringLiteral("\\E\\Q-#& ~"),
        QString::fromUtf8("naïve \U0001F600 tab\there"),
    };
    for (const QString& lit : literals) {
        Regex re(regexEscape(lit));
        ASSERT_TRUE(re.isValid()) << regexEscape(lit).toStdString();
        EXPECT_TRUE(re.matchesWhole(lit)) << lit.toStdString();
        EXPECT_FALSE(re.matchesWhole(lit + QStringLiteral("x")));
    }
}

TEST(Regex, OnePatternSharedAcrossThreads)
{
    // One const object serves all the threads. Each input has its own expected groups, so state
    // shared between two searches would show up as a wrong number.
    const Regex re(QStringLiteral("(\\w+)@(\\w+)\\.com"), Regex::CaseInsensitive, 100);
    QList<int> inputs;
    for (int i = 0; i < 2000; ++i)
        inputs.append(i);
    // Atomic, because the lambda runs on several threads at once. blockingMap returns when all of
    // them are done, so the check below reads the final count.
    std::atomic<int> bad{0};
    QtConcurrent::blockingMap(inputs, [&](int i) {
        const QString s = QStringLiteral("mail user%1@HOST%1.com today").arg(i);
        auto m = re.find(s);
        if (!m || m->group(1) != QStringLiteral("user%1").arg(i) || m->group(2) != QStringLiteral("HOST%1").arg(i))
            ++bad;
    });
    EXPECT_EQ(bad.load(), 0);
}

TEST(Regex, RegionSearchesAsACopyOfTheRegionWould)
{
    // Anchors, word boundaries and look-arounds stop at the region's bounds;
    // positions come back in the whole text.
    const QString subject = QString::fromUtf8("xx=token_abc def\nkey: a\U0001F600b end!\nlast line ab");
    const QString patterns[] = {
        QStringLiteral("^\\w+"),          QStringLiteral("\\w+$"),
        QStringLiteral("\\b[a-z]{3}\\b"), QStringLiteral("(?<![=\\w])[a-z_]{3,}(?!\\w)"),
        QStringLiteral("(?m)^[^\\n]*$"),  QStringLiteral("x*"),
        QStringLiteral("(\\w)(\\d)?"),
    };
    // The bounds cut into words on purpose. [4, 12) is oken_abc, which the look-behind pattern
    // matches only while the t before it stays hidden. [10, 10) and the last region are empty,
    // where x* must still match once.
    const std::pair<qsizetype, qsizetype> regions[] = {
        {0, subject.size()}, {3, 16}, {4, 12}, {17, 27}, {22, 23}, {10, 10}, {subject.size(), subject.size()},
    };
    for (const QString& pattern : patterns) {
        const Regex re(pattern);
        ASSERT_TRUE(re.isValid());
        for (const auto& [start, end] : regions) {
            // The copy is the reference. Its positions start at 0, so 3 in the copy of [17, 27)
            // stands for 20 in the whole text.
            const QString copy = subject.mid(start, end - start);
            const QList<Regex::Match> expected = re.findAll(copy);
            const QList<Regex::Match> got = re.findAllIn(subject, start, end);
            const std::string where =
                pattern.toStdString() + " in [" + std::to_string(start) + ", " + std::to_string(end) + ")";
            EXPECT_EQ(got.size(), expected.size()) << where;
            // The loop below reads both lists with one index, so lists of different length can't
            // be compared any further.
            if (got.size() != expected.size())
                continue;
            for (qsizetype i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].start, expected[i].start + start) << where;
                EXPECT_EQ(got[i].end, expected[i].end + start) << where;
                EXPECT_EQ(got[i].text(), expected[i].text()) << where;
                for (int g = 0; g < expected[i].groupStarts.size(); ++g)
                    EXPECT_EQ(got[i].group(g), expected[i].group(g)) << where;
            }
            // Runs up to end itself, where an empty match may still begin, and also starts in the
            // middle of the surrogate pair at 23 and 24.
            for (qsizetype from = start; from <= end; ++from) {
                const std::optional<Regex::Match> e = re.find(copy, from - start);
                const std::optional<Regex::Match> g = re.findIn(subject, start, end, from);
                EXPECT_EQ(g.has_value(), e.has_value()) << where << " from " << from;
                if (g && e) {
                    EXPECT_EQ(g->start, e->start + start) << where << " from " << from;
                }
            }
        }
        // Trying only some positions finds the first of them where the
        // search finds a match beginning, whatever lies between.
        for (const auto& [start, end] : regions) {
            const std::string where =
                pattern.toStdString() + " in [" + std::to_string(start) + ", " + std::to_string(end) + ")";
            for (const qsizetype step : {1, 2, 3}) {
                // Step 1 lists each position of the region, while 2 and 3 leave gaps that a match
                // may begin in. The three-letter word def at 13 in [3, 16) is reached with step 2
                // but not with step 3, which goes from 12 to 15.
                QList<qsizetype> candidates;
                for (qsizetype at = start; at <= end; at += step)
                    candidates.append(at);
                for (qsizetype from = start; from <= end; ++from) {
                    std::optional<Regex::Match> expected;
                    // Works out the answer the slow way: the first candidate not before from at
                    // which a search started there also begins its match there.
                    for (qsizetype at : candidates) {
                        if (at < from)
                            continue;
                        const std::optional<Regex::Match> m = re.findIn(subject, start, end, at);
                        // findIn may run on and match further along; such a match belongs to
                        // another position and doesn't count for this candidate.
                        if (m && m->start == at) {
                            expected = m;
                            break;
                        }
                    }
                    const std::optional<Regex::Match> got = re.findAt(subject, start, end, candidates, from);
                    EXPECT_EQ(got.has_value(), expected.has_value()) << where << " from " << from << " step " << step;
                    if (got && expected) {
                        EXPECT_EQ(got->start, expected->start) << where << " from " << from;
                        EXPECT_EQ(got->end, expected->end) << where << " from " << from;
                        for (int g = 0; g < expected->groupStarts.size(); ++g)
                            EXPECT_EQ(got->group(g), expected->group(g)) << where;
                    }
                }
            }
        }
        // Requests that don't fit the text give no match: a candidate past the end, a region that
        // runs backwards or beyond the text, a from before the region's start, and a negative
        // start.
        EXPECT_FALSE(re.findAt(subject, 0, subject.size(), {subject.size() + 1}, 0));
        EXPECT_FALSE(re.findIn(subject, 5, 3, 5));
        EXPECT_FALSE(re.findIn(subject, 0, subject.size() + 1, 0));
        EXPECT_FALSE(re.findIn(subject, 4, 8, 2));
        EXPECT_TRUE(re.findAllIn(subject, -1, 3).isEmpty());
    }
}
