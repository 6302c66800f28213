// Numbered excerpts: the cut per note, the budget, masked secrets, headers.
#include "base/Settings.h"
#include "text/Graphemes.h"
#include "text/LocaleEnv.h"
#include "notes/index/LinkPageCache.h"
#include "notes/index/NotesDB.h"
#include "privacy/SecretVault.h"
#include "ask/QuestionContext.h"
#include "support/TestSupport.h"

#include <mutex>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Fixed, because block headers word a note's edit date relative to it: the notes below are edited
// on March 5, which reads as "yesterday" from March 6.
const QDateTime kNow(QDate(2026, 3, 6), QTime(12, 0));

Note note(int i, const QString& body)
{
    Note n;
    n.id = QStringLiteral("n%1").arg(i);
    n.title = QStringLiteral("Title %1").arg(i);
    n.folder = QStringLiteral("Work");
    n.body = body;
    n.modified = QDateTime(QDate(2026, 3, 5), QTime(9, 0));
    return n;
}

class QuestionContextTest : public ::testing::Test {
protected:
    // Header dates depend on the locale and time zone, so both are pinned for the exact string
    // comparisons.
    test::LocaleEnv env{"en_US.UTF-8", "UTC"};
    // Each test gets a fresh vault, so placeholder numbers start at 1 again. Within a test the
    // vault is shared by all calls, and a secret seen twice keeps its first number.
    SecretVault vault;
};

TEST_F(QuestionContextTest, BlockIsHeaderThenExcerpt)
{
    const QuestionContext c = buildContext({note(1, QStringLiteral("Call Ana."))}, nullptr, vault, kNow);
    ASSERT_EQ(c.blocks.size(), 1);
    EXPECT_EQ(c.blocks[0],
              QStringLiteral("[1] Title 1 \u2014 folder: Work, edited yesterday (Mar 5, 2026)\nCall Ana."));
    EXPECT_EQ(c.notes, QList<Note>{note(1, QStringLiteral("Call Ana."))});
}

TEST_F(QuestionContextTest, LongNotesAreCutInCharactersNotCodeUnits)
{
    // Each "é" written as e + combining accent is one character of two code units.
    const QString accented = QStringLiteral("e\u0301");
    // 20000 characters are 40000 code units. The cut must keep 15000 characters, which is 30000
    // units; counting units would keep only 7500 accented letters.
    const QString longBody = accented.repeated(20000);
    const QString shortBody = QStringLiteral("plain words ").repeated(10);
    const QuestionContext c = buildContext({note(1, longBody), note(2, shortBody)}, nullptr, vault, kNow);
    ASSERT_EQ(c.blocks.size(), 2);
    // The leading newline, which ends the header, makes this an exact count: one accented letter
    // more and the text before the last 15000 would no longer be a newline.
    EXPECT_TRUE(c.blocks[0].endsWith(QLatin1Char('\n') + accented.repeated(15000)));
    EXPECT_TRUE(c.blocks[1].endsWith(QLatin1Char('\n') + shortBody));
    EXPECT_TRUE(excerptWasCut(c.notes[0], vault));
    EXPECT_FALSE(excerptWasCut(c.notes[1], vault));
}

TEST_F(QuestionContextTest, TheCutIsJudgedOnTheMaskedTextThatWasSent)
{
    // Short secrets become longer placeholders: a note just under the limit
    // is over it once masked, and the model saw only its beginning.
    QString body;
    for (int i = 0; i < 30; ++i)
        body += QStringLiteral("pin %1\n").arg(1000 + i);
    QString filler = QStringLiteral("plain words of a long note\n").repeated(600);
    // The 30 pin lines take 270 characters, so the body is 14990 long. Masking turns a four-digit
    // pin into 12 characters for secrets 1 to 9 and 13 for 10 to 30, adding 72 + 189 = 261. The
    // masked text is 15251 long and loses its last 251 characters, while the 13000-character
    // prefix checked at the end grows to 13261 and still fits.
    filler.truncate(14990 - body.size());
    body += filler;
    ASSERT_LE(text::graphemeCount(body), perNoteChars);
    const Note near = note(1, body);
    const QuestionContext c = buildContext({near}, nullptr, vault, kNow);
    ASSERT_EQ(c.blocks.size(), 1);
    EXPECT_TRUE(c.blocks[0].contains(QStringLiteral("pin {{secret_30}}")));
    EXPECT_FALSE(c.blocks[0].endsWith(filler)); // its tail was not sent
    EXPECT_TRUE(excerptWasCut(near, vault));
    // Masked text that fits was sent whole.
    EXPECT_FALSE(excerptWasCut(note(2, body.left(13000)), vault));
}

TEST_F(QuestionContextTest, BudgetStopsAtTheFirstNoteThatWouldOverflow)
{
    struct Case {
        const char* name;
        QList<Note> notes;
        qsizetype sent;
    };
    QList<Note> forty;
    for (int i = 1; i <= 40; ++i)
        forty.append(note(i, QString(15000, u'x')));
    // Thirty notes of 15000 characters fill the budget of 450000 exactly, so a total equal to the
    // budget is still allowed.
    QList<Note> thenShort = forty.mid(0, 30);
    thenShort.append(note(31, QString(5, u'x'))); // would fit, but comes after the full budget
    // 29 × 15000 + 14999 = 449999 leaves room for one character. The one-character note at the end
    // tells stopping at the first overflow apart from skipping it and going on.
    QList<Note> overflowThenShort = forty.mid(0, 29);
    overflowThenShort.append(note(30, QString(14999, u'x')));
    overflowThenShort.append(note(31, QString(2, u'y'))); // 449999 + 2 overflows
    overflowThenShort.append(note(32, QString(1, u'z'))); // would fit alone, never sent
    const Case cases[] = {
        {"forty long notes", forty, 30},
        {"a short note after a full budget", thenShort, 30},
        {"stops at the first overflow", overflowThenShort, 30},
    };
    for (const Case& c : cases) {
        const QuestionContext context = buildContext(c.notes, nullptr, vault, kNow);
        EXPECT_EQ(context.notes.size(), c.sent) << c.name;
        EXPECT_EQ(context.blocks.size(), c.sent) << c.name;
        // The number in the last block shows that the notes sent are the first ones, in their
        // given order.
        EXPECT_TRUE(context.blocks.last().startsWith(QStringLiteral("[%1] ").arg(c.sent))) << c.name;
    }
}

TEST_F(QuestionContextTest, SecretsAreMaskedBeforeTheCut)
{
    // A card number straddling the 15000th character is never sent in part.
    QString filler = QStringLiteral("plain words of a long note\n").repeated(600);
    // 14985 characters plus "\nCard " make 14991, and the 12-character placeholder would end at
    // 15003. Cutting before masking would instead let the first nine characters of the card, "4111
    // 1111", through.
    filler.truncate(14985);
    const QString body = filler + QStringLiteral("\nCard 4111 1111 1111 1111 tail");
    const QuestionContext c = buildContext({note(1, body)}, nullptr, vault, kNow);
    ASSERT_EQ(c.blocks.size(), 1);
    // The header is a single line, so the excerpt starts after the first newline.
    const QString excerpt = c.blocks[0].mid(c.blocks[0].indexOf(QLatin1Char('\n')) + 1);
    EXPECT_FALSE(excerpt.contains(QStringLiteral("4111")));
    EXPECT_EQ(excerpt,
              filler + QStringLiteral("\nCard ")); // the placeholder would pass the cut, so it is left out whole
    EXPECT_LE(text::graphemeCount(excerpt), perNoteChars);

    // The card already got number 1 in the call above, although its placeholder was cut from that
    // excerpt.
    const QuestionContext whole =
        buildContext({note(2, QStringLiteral("Card 4111 1111 1111 1111"))}, nullptr, vault, kNow);
    EXPECT_TRUE(whole.blocks[0].endsWith(QStringLiteral("\nCard {{secret_1}}")));
}

TEST_F(QuestionContextTest, LinkSummariesJoinOnlyWhenEnrichingIsOnWithKnownSecretsKeepingTheirPlaceholder)
{
    // Declared before the index so that it is destroyed after it: the folder must outlast the
    // database stored in it.
    test::TempDir tmp;
    NotesDB db(tmp.file("index"));
    const QString url = QStringLiteral("https://tides.example/today");
    {
        // The index lock covers only the save; the inner scope releases it before buildContext is
        // given the same index.
        std::lock_guard guard(db.lock);
        // The page holds the same card as the note that links to it, and its text runs to 1025
        // characters, well past what a summary may carry.
        LinkPageCache(db).save(url, WebPage::Page{url, QStringLiteral("Tides"), QStringLiteral("High water"),
                                                  QStringLiteral("Card 4111 1111 1111 1111 ") + QString(1000, u'w'),
                                                  QStringLiteral("tides.example")});
    }
    const Note linked = note(1, QStringLiteral("Card 4111 1111 1111 1111 and ") + url);
    const Note plain = note(2, QStringLiteral("No links here."));

    // Settings are shared by the whole process, so the key is cleared first to test the default,
    // which is off.
    Settings::shared().remove(QStringLiteral("links.enrich"));
    const QuestionContext off = buildContext({linked, plain}, &db, vault, kNow);
    EXPECT_FALSE(off.blocks[0].contains(QStringLiteral("Linked page")));

    Settings::shared().setBool(QStringLiteral("links.enrich"), true);
    const QuestionContext on = buildContext({linked, plain}, &db, vault, kNow);
    // Cleared before the assertions, since a failing ASSERT leaves the test at once and would keep
    // enriching on for later tests.
    Settings::shared().remove(QStringLiteral("links.enrich"));
    ASSERT_EQ(on.blocks.size(), 2);
    const qsizetype at = on.blocks[0].indexOf(QStringLiteral("\n\nLinked page (tides.example): Tides"));
    ASSERT_GT(at, 0) << on.blocks[0].toStdString();
    const QString summary = on.blocks[0].mid(at + 2);
    EXPECT_TRUE(summary.contains(QStringLiteral("Card {{secret_1}}"))) << summary.toStdString();
    EXPECT_FALSE(on.blocks[0].contains(QStringLiteral("4111")));
    EXPECT_LT(summary.size(), 600); // 400 characters of page text at most
    EXPECT_TRUE(on.blocks[1].endsWith(QStringLiteral("\nNo links here.")));
}

// A note of a notes folder goes as its file's Markdown, masked and cut as any
// text, and says so; the sources kept are those of the notes sent.
TEST_F(QuestionContextTest, ANoteWithASourceGoesAsItsMaskedMarkdown)
{
    // The body differs from the Markdown below, so the block shows which of the two texts was
    // sent.
    const Note vaultNote = note(1, QStringLiteral("Title 1\nCard code ticket"));
    const Note plain = note(2, QStringLiteral("Call Ana."));
    const NotesBridge::Source markdown{
        QStringLiteral("# Title 1\n\n```\ncode\n```\n\n> [!note] Ticket\n> Card 4111 1111 1111 1111\n"),
        QStringLiteral("abc"), 0};
    // Belongs to a note that is not in the list, so it must be missing from the sources kept in
    // the context.
    const NotesBridge::Source unsent{QStringLiteral("# Other\n"), QStringLiteral("def"), 0};
    const NoteSources sources{{vaultNote.id, markdown}, {QStringLiteral("n9"), unsent}};
    const QuestionContext c = buildContext({vaultNote, plain}, nullptr, vault, kNow, sources);
    ASSERT_EQ(c.blocks.size(), 2);
    EXPECT_EQ(c.blocks[0], QStringLiteral("[1] Title 1 \u2014 folder: Work, edited yesterday (Mar 5, 2026), Markdown "
                                          "source\n# Title 1\n\n```\ncode\n```\n\n> [!note] Ticket\n> Card ")
                               + vault.token(QStringLiteral("4111 1111 1111 1111")) + QStringLiteral("\n"));
    EXPECT_EQ(c.blocks[1],
              QStringLiteral("[2] Title 2 \u2014 folder: Work, edited yesterday (Mar 5, 2026)\nCall Ana."));
    EXPECT_EQ(c.sources, (NoteSources{{vaultNote.id, markdown}}));

    // The cut is judged on the text that went.
    const NotesBridge::Source longFile{QString(perNoteChars + 1, u'y'), QStringLiteral("ghi"), 0};
    EXPECT_FALSE(excerptWasCut(vaultNote, vault, markdown));
    EXPECT_TRUE(excerptWasCut(vaultNote, vault, longFile));
    EXPECT_FALSE(excerptWasCut(vaultNote, vault));
}

} // namespace
} // namespace kestrin
