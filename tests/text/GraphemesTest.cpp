// Grapheme cluster counts and cuts over emoji sequences and combining marks.
#include "text/Graphemes.h"

#include <memory>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>

using namespace kestrin::text;

namespace {

struct Case {
    // Printed when a case fails, since the texts themselves are hard to tell apart in a log.
    const char* name;
    QString text;
    qsizetype count;
};

// Two regional indicators, each a surrogate pair: four UTF-16 units that form one cluster.
const QString kFlagFR = QString::fromUtf8("\U0001F1EB\U0001F1F7");
// Four people of two units each and three zero-width joiners: 11 units, one cluster.
const QString kFamily = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
// The skin tone modifier is a code point of its own, two units after the two of the hand.
const QString kThumbDark = QString::fromUtf8("\U0001F44D\U0001F3FF");
const QString kEAcute = QString::fromUtf8("e\u0301");

} // namespace

TEST(Graphemes, CountsUserPerceivedCharacters)
{
    // CR LF is one cluster only in that order. Flags pair off from the left, so four regional
    // indicators make two. The mixed text counts 7: H, i, the space, the family, the flag, the
    // hand and the exclamation mark.
    const Case cases[] = {
        {"empty", QString(), 0},
        {"ascii", QStringLiteral("hello"), 5},
        {"crlf is one", QStringLiteral("a\r\nb"), 3},
        {"crlf at each end", QStringLiteral("\r\nab\r\n"), 4},
        {"cr before crlf", QStringLiteral("\r\r\n"), 2},
        {"lf cr stay apart", QStringLiteral("\n\r"), 2},
        {"crlf before a mark", QStringLiteral("\r\n") + kEAcute, 2},
        {"precomposed", QString::fromUtf8("café"), 4},
        {"combining acute", QStringLiteral("caf") + kEAcute, 4},
        {"stacked marks", QString::fromUtf8("a\u0301\u0323\u0308b"), 2},
        {"flag", kFlagFR, 1},
        {"two flags", kFlagFR + QString::fromUtf8("\U0001F1E9\U0001F1EA"), 2},
        {"zwj family", kFamily, 1},
        {"skin tone", kThumbDark, 1},
        {"mixed", QStringLiteral("Hi ") + kFamily + kFlagFR + kThumbDark + QStringLiteral("!"), 7},
        {"hangul jamo", QString::fromUtf8("\u1100\u1161\u11A8"), 1},
        {"astral letter", QString::fromUtf8("\U0001D400x"), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(graphemeCount(c.text), c.count) << c.name;
}

TEST(Graphemes, CutsNeverSplitAClusterSequence)
{
    // Six clusters in 23 units: 1 + 11 + 2 + 4 + 4 + 1. A cut that counted units or code points
    // would land inside one of them.
    const QString s = QStringLiteral("a") + kFamily + kEAcute + kFlagFR + kThumbDark + QStringLiteral("z");
    EXPECT_EQ(graphemePrefix(s, 0), QString());
    // A negative count is treated like zero; counts past the end give the whole text.
    EXPECT_EQ(graphemePrefix(s, -3), QString());
    EXPECT_EQ(graphemePrefix(s, 1), QStringLiteral("a"));
    EXPECT_EQ(graphemePrefix(s, 2), QStringLiteral("a") + kFamily);
    EXPECT_EQ(graphemePrefix(s, 3), QStringLiteral("a") + kFamily + kEAcute);
    EXPECT_EQ(graphemePrefix(s, 6), s);
    EXPECT_EQ(graphemePrefix(s, 100), s);

    EXPECT_EQ(graphemeSuffix(s, 0), QString());
    EXPECT_EQ(graphemeSuffix(s, 1), QStringLiteral("z"));
    EXPECT_EQ(graphemeSuffix(s, 2), kThumbDark + QStringLiteral("z"));
    EXPECT_EQ(graphemeSuffix(s, 4), kEAcute + kFlagFR + kThumbDark + QStringLiteral("z"));
    EXPECT_EQ(graphemeSuffix(s, 100), s);

    EXPECT_EQ(graphemeOffset(s, 0), 0);
    EXPECT_EQ(graphemeOffset(s, 1), 1);
    // Offsets are in UTF-16 units: the second cluster ends at 1 + 11 = 12.
    EXPECT_EQ(graphemeOffset(s, 2), 1 + kFamily.size());
    EXPECT_EQ(graphemeOffset(s, 6), s.size());
    // Asking for more clusters than there are gives the end of the text, not an error.
    EXPECT_EQ(graphemeOffset(s, 7), s.size());
}

TEST(Graphemes, OffsetsInPlainTextBeforeAndAfterJoiningCharacters)
{
    // Plain Latin text meeting marks, joiners, flags and Hangul at, before
    // and after the cut: every offset is where the break iterator puts it.
    const QString texts[] = {
        QString::fromUtf8("caf\u00e9 e\u0301t\u00e9 \u00b0C \U0001F34B done"),
        QString::fromUtf8("ab\r\ncd\u0301\r\n\U0001F1EB\U0001F1F7x\u200d\U0001F600 \u1100\u1161\u11a8 end"),
        QString::fromUtf8("\u00a9\u200d\U0001F600\u00ad\u0300plain tail"),
        QString::fromUtf8("plain text then \u0915\u094d\u0937 and \u0e01\u0e33"),
    };
    for (const QString& s : texts) {
        const QList<qsizetype> boundaries = graphemeBoundaries(s);
        // Goes past the end of the list on purpose: value() then falls back to the text's size,
        // which graphemeOffset must give too.
        for (qsizetype n = 0; n < boundaries.size() + 2; ++n)
            EXPECT_EQ(graphemeOffset(s, n), boundaries.value(n, s.size())) << s.toStdString() << " " << n;
    }
}

TEST(Graphemes, AsciiFastPathKeepsCrLfTogether)
{
    const QString s = QStringLiteral("ab\r\ncd\r\n");
    // Eight units but six clusters, as each CR LF counts once.
    EXPECT_EQ(graphemeCount(s), 6);
    EXPECT_EQ(graphemePrefix(s, 3), QStringLiteral("ab\r\n"));
    EXPECT_EQ(graphemeSuffix(s, 1), QStringLiteral("\r\n"));
    EXPECT_EQ(graphemeSuffix(s, 2), QStringLiteral("d\r\n"));
    // The third cluster is the CR LF at units 2 and 3, so the cut falls at 4 and not between them.
    EXPECT_EQ(graphemeOffset(s, 3), 4);
}

// The fast path takes every unit below U+0300 for a cluster of its own (CR LF
// aside): none of them may join its neighbours under the break rules.
TEST(Graphemes, TextBelowCombiningMarksNeedsNoIterator)
{
    for (UChar32 c = 0; c < 0x300; ++c) {
        // Asks ICU's own data, so a Unicode update that gave one of these characters a joining
        // class would fail here.
        const int kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
        EXPECT_TRUE(kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_CR || kind == U_GCB_LF)
            << "U+" << std::hex << c;
    }
    const QString latin = QString::fromUtf8("\u00a9 na\u00efve\u00ad \u02c8\u00e6\r\n\u00bd");
    // 14 units, 13 clusters: only the CR LF joins. The soft hyphen has the control class and
    // stands alone.
    EXPECT_EQ(graphemeCount(latin), 13);
    EXPECT_EQ(graphemePrefix(latin, 12), QString::fromUtf8("\u00a9 na\u00efve\u00ad \u02c8\u00e6\r\n"));
}

// Counted eight units at a time: a character at or above U+0300, or a CR,
// at every place of texts of every length up to 40 (each place of the
// eight-unit steps and of the rest after them) gives the break iterator's count.
TEST(Graphemes, CountsEveryPlaceAsTheBreakIteratorDoes)
{
    UErrorCode status = U_ZERO_ERROR;
    // Made once and given a new text for each count, as the loops below ask for thousands of them.
    const std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    const auto iteratorCount = [&](const QString& s) {
        // The iterator refers to this string instead of copying it, so the string has to live
        // until the counting is done.
        const icu::UnicodeString text(reinterpret_cast<const UChar*>(s.constData()), int32_t(s.size()));
        it->setText(text);
        qsizetype n = 0;
        // first() stands at offset 0, so each successful next() closes one cluster, and empty text
        // gives 0.
        it->first();
        while (it->next() != icu::BreakIterator::DONE)
            ++n;
        return n;
    };
    // U+02FF and U+0300 lie on either side of the fast path's limit, and U+FFFF is the largest
    // unit value. The CR LF and the emoji take two units and so can straddle two steps.
    const QString marks[] = {
        QString(QChar(0x0301)), QString(QChar(0x02ff)), QString(QChar(0x0300)),          QStringLiteral("\r"),
        QStringLiteral("\r\n"), QString(QChar(0xffff)), QString::fromUtf8("\U0001F600"), QString(QChar(0x00e9)),
        QStringLiteral("\n"),
    };
    for (qsizetype n = 1; n <= 40; ++n)
        for (qsizetype at = 0; at < n; ++at)
            for (const QString& mark : marks) {
                QString s(n, u'a');
                // The mark is cut to the room left, so the text stays n units long. With n = 8 and
                // at = 7, CR LF leaves only the CR, and the emoji only its high half.
                s.replace(at, std::min(mark.size(), n - at), mark.left(n - at));
                EXPECT_EQ(graphemeCount(s), iteratorCount(s)) << n << " " << at << " " << s.toStdString();
            }
}
