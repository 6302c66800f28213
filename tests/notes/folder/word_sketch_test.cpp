// Telling a note saved anew by an editor from an unrelated file put at its
// path, by the words the two hold.
#include "notes/folder/WordSketch.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// Sketches the words of a note's earlier text and asks whether a later text still counts as the
// same note. Each case puts the earlier text through wordSketch, then hands that sketch and the
// raw later text to sameText, so the comparison runs without the earlier text itself. A second
// test pins how large a sketch gets and shows that word order, case and punctuation leave it
// unchanged.
const QByteArray kTrip = "# Trip to the Alps\n\nPacking list: boots, tent, stove, map, rope, headlamp.\n"
                         "Train leaves Zurich at 7:12; hut booked for two nights above Zermatt.\n";

QByteArray longNote()
{
    QByteArray out = "# Reading notes\n\n";
    // The numbers are joined to the words so that each line brings new ones: i = 3 adds point21
    // and topic39.
    for (int i = 0; i < 120; ++i)
        out += "Chapter " + QByteArray::number(i) + " argues point" + QByteArray::number(i * 7) + " about topic"
               + QByteArray::number(i * 13) + ".\n";
    return out;
}

struct SketchCase {
    const char* what;
    QByteArray before;
    QByteArray after;
    bool same;
};

TEST(WordSketchTest, TellsANoteSavedAnewFromAnUnrelatedFile)
{
    QByteArray edited = kTrip;
    edited.replace("stove", "cooker");
    const QByteArray big = longNote();
    const QList<SketchCase> cases{
        {"one word changed", kTrip, edited, true},
        {"line ends changed", kTrip, QByteArray(kTrip).replace("\n", "\r\n"), true},
        {"grown tenfold", kTrip, kTrip + big, true},
        {"cut to its first half", big, big.left(big.size() / 2), true},
        {"case changed", kTrip, kTrip.toUpper(), true},
        {"an unrelated note", kTrip, "# Groceries\n\nMilk, eggs, bread and a little cheese for Sunday.\n", false},
        {"an unrelated long note", big, kTrip, false},
        {"emptied", kTrip, "", false},
        {"an empty note written", "", "# Idea\n\nSomething new.\n", false},
        {"empty both times", "", "\n", true},
        {"UTF-8 words kept", "Crêpes à la crème, fraîche et légère.\n", "Crêpes à la crème, fraîche et sucrée.\n",
         true},
    };
    for (const SketchCase& c : cases)
        EXPECT_EQ(folder::sameText(folder::wordSketch(c.before), c.after), c.same) << c.what;
}

TEST(WordSketchTest, KeepsAtMostItsWordsAndSaysWhenThereAreNone)
{
    // A size of one is there even without words; each kept word adds four, and the long note fills
    // the sketch to its cap.
    EXPECT_EQ(folder::wordSketch(longNote()).size(), 1 + 4 * folder::kSketchWords);
    EXPECT_EQ(folder::wordSketch("  - \n---\n").size(), 1) << "no words, but known to have none";
    EXPECT_EQ(folder::wordSketch("Boots tent stove"), folder::wordSketch("stove, TENT; boots.\n"));
}

} // namespace
