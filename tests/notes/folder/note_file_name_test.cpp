// The file name a new note takes from its title: what Obsidian, Logseq and
// Windows accept, cut between characters, never hidden, never a device.
#include "notes/folder/NoteFileName.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace kestrin;
using folder::kFileNameBytes;
using folder::noteFileName;

namespace {

struct NameCase {
    const char* title;
    const char* name;
};

class NoteFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NoteFileNameTest, TitleBecomesAnAcceptedName)
{
    EXPECT_EQ(noteFileName(QString::fromUtf8(GetParam().title)), QString::fromUtf8(GetParam().name))
        << GetParam().title;
}

INSTANTIATE_TEST_SUITE_P(
    Titles, NoteFileNameTest,
    ::testing::Values(NameCase{"Shopping: eggs/milk?", "Shopping eggs milk"},
                      NameCase{"Meeting #42 ^block [[Project]] | notes", "Meeting 42 block Project notes"},
                      NameCase{"a\\b*c\"d<e>f", "a b c d e f"}, NameCase{"tab\there\nand line", "tab here and line"},
                      NameCase{"  .hidden idea.  ", "hidden idea"}, NameCase{"...", "Untitled"},
                      NameCase{"#[]^", "Untitled"}, NameCase{"", "Untitled"},
                      NameCase{"Crêpes à la crème 🥞", "Crêpes à la crème 🥞"},
                      NameCase{"日本語のメモ", "日本語のメモ"}, NameCase{"CON", "_CON"},
                      NameCase{"nul.txt", "_nul.txt"}, NameCase{"Com1", "_Com1"}, NameCase{"Console", "Console"},
                      NameCase{"v1.2 release", "v1.2 release"}));

// Long titles are cut where a person sees a character end: never inside a
// UTF-8 sequence, an accent's pair or an emoji family.
TEST(NoteFileNameCutTest, LongTitlesAreCutBetweenCharacters)
{
    const QStringList pieces{QStringLiteral("é"), QStringLiteral("e\u0301"), QStringLiteral("日"),
                             QStringLiteral("👨‍👩‍👧‍👦"), QStringLiteral("🇫🇷")};
    for (const QString& piece : pieces) {
        for (int lead = 0; lead < 8; ++lead) {
            QString title = QString(lead, QLatin1Char('a'));
            while (title.toUtf8().size() <= kFileNameBytes + 40)
                title += piece;
            const QString name = noteFileName(title);
            EXPECT_LE(name.toUtf8().size(), kFileNameBytes) << piece.toStdString();
            EXPECT_TRUE(title.startsWith(name)) << piece.toStdString();
            const QString rest = name.mid(lead);
            EXPECT_EQ(rest.size() % piece.size(), 0) << "cut inside " << piece.toStdString() << " after " << lead;
            EXPECT_GT(name.toUtf8().size() + piece.toUtf8().size(), kFileNameBytes) << "cut shorter than needed";
        }
    }
}

} // namespace
