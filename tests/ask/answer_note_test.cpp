// An answer as a note: title, flattened body and the sources list.
#include "text/LocaleEnv.h"
#include "ask/AnswerNote.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

using AnswerNote::Source;

// A citation number counts from one into sources, so [1] is Trip, [2] is France and [3] is Misc.
class AnswerNoteTest : public ::testing::Test {
protected:
    // The expected bodies hold dates spelled the English way, such as "Dec 1, 2025", so the locale
    // is fixed. It is declared before sources and so takes effect before their local times are
    // built.
    test::LocaleEnv env{"en_US.UTF-8", "UTC"};
    const QList<Source> sources{
        {QStringLiteral("Trip"), QStringLiteral("Travel"), QDateTime(QDate(2026, 3, 5), QTime(10, 0))},
        {QStringLiteral("France"), QStringLiteral("Notes"), QDateTime(QDate(2025, 12, 1), QTime(8, 0))},
        {QStringLiteral("Misc"), QStringLiteral("Notes"), QDateTime(QDate(2024, 1, 2), QTime(8, 0))},
    };
    QString body(const QString& answer) const { return AnswerNote::noteText(QString(), answer, sources).second; }
};

TEST_F(AnswerNoteTest, CitationsBecomeASourcesListInOrderOfFirstCitation)
{
    // France is listed first because [2] comes first in the text, although Trip is first in
    // sources. The repeated [2] gives one entry, and the space before a citation goes with it.
    EXPECT_EQ(body(QStringLiteral("Paris is the capital [2][2] and the largest city [1].")),
              QStringLiteral("Paris is the capital and the largest city.\n\nSources\n"
                             "- France (Notes, Dec 1, 2025)\n- Trip (Travel, Mar 5, 2026)"));
    // With three sources, 7 is out of range, and the twenty-digit number is too large for a 64-bit
    // integer. Both markers are removed and no Sources heading is added.
    EXPECT_EQ(body(QStringLiteral("Only [7] here [99999999999999999999].")), QStringLiteral("Only here."));
    EXPECT_EQ(body(QStringLiteral("No citations at all.")), QStringLiteral("No citations at all."));
}

TEST_F(AnswerNoteTest, LinesAreFlattened)
{
    // A rule needs three equal marks, with or without spaces between them, so "--" and the mixed
    // "-*-" stay as text. A link whose label is its own host is reduced to the label.
    const std::pair<const char*, const char*> cases[] = {
        {"## Plan", "Plan"},
        {"a\n  * item", "a\n  - item"},
        {"+ item", "- item"},
        {"1. item", "1. item"},
        {"a\n---\nb", "a\n\nb"},
        {"a\n***\nb", "a\n\nb"},
        {"a\n_ _ _\nb", "a\n\nb"},
        {"a\n--\nb", "a\n--\nb"},
        {"a\n-*-\nb", "a\n-*-\nb"},
        {"See [the docs](https://example.com/x) now", "See the docs (https://example.com/x) now"},
        {"[example.com](https://www.example.com/)", "example.com"},
        {"**bold** and __strong__ and *it* and `code`", "bold and strong and it and code"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"one\n\n\n\ntwo", "one\n\ntwo"},
        {"\n\n  text  \n\n", "text"},
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(body(QString::fromUtf8(answer)), QString::fromUtf8(expected)) << answer;
}

TEST_F(AnswerNoteTest, CodeBlocksPassUnchanged)
{
    // The fence lines go, along with the language word. The [1] inside the block is code, not a
    // citation, so Misc is the one source listed.
    EXPECT_EQ(body(QStringLiteral("Run:\n```bash\n  x = *a* [1]\n# not a heading\n```\nDone [3]")),
              QStringLiteral("Run:\n  x = *a* [1]\n# not a heading\nDone\n\nSources\n- Misc (Notes, Jan 2, 2024)"));
}

TEST_F(AnswerNoteTest, TitleFromTheQuestion)
{
    // Ninety characters still fit. A longer title keeps 87 characters plus the ellipsis, measured
    // after runs of spaces are collapsed. With 86 letters and a space, the cut falls behind the
    // space, which is dropped too. The emoji row shows that a surrogate pair counts as one
    // character.
    const QString ninety = QString(89, u'a') + QStringLiteral("b");
    const QString long120 = QStringLiteral("x").repeated(80) + QStringLiteral("      ") + QString(34, u'y');
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("what did I write about tax?"), QStringLiteral("What did I write about tax?")},
        {QStringLiteral("   "), QStringLiteral("Answer")},
        {QString(), QStringLiteral("Answer")},
        {QStringLiteral(" two\n\tlines  here "), QStringLiteral("Two lines here")},
        {ninety, QStringLiteral("A") + ninety.mid(1)},
        {QString(120, u'Q'), QString(87, u'Q') + QStringLiteral("\u2026")},
        {long120, QStringLiteral("X") + QStringLiteral("x").repeated(79) + QStringLiteral(" ") + QString(6, u'y')
                      + QStringLiteral("\u2026")},
        {QString(86, u'a') + QStringLiteral(" ") + QString(10, u'b'),
         QStringLiteral("A") + QString(85, u'a') + QStringLiteral("\u2026")},
        {QStringLiteral("\u00e9t\u00e9 plans"), QStringLiteral("\u00c9t\u00e9 plans")},
        {QStringLiteral("\U0001F600").repeated(100),
         QStringLiteral("\U0001F600").repeated(87) + QStringLiteral("\u2026")},
    };
    for (const auto& [question, title] : cases)
        EXPECT_EQ(AnswerNote::noteText(question, QStringLiteral("a"), {}).first, title) << question.toStdString();
}

} // namespace
} // namespace kestrin
