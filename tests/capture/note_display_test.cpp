// What the note view shows of a note: the body without its repeated title,
// and the folder-and-date line.
#include "text/LocaleEnv.h"
#include "capture/NoteDisplay.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(NoteDisplayText, DropsTheTitleLineAndTheBlankLinesAfterIt)
{
    const struct {
        const char* title;
        const char* body;
        const char* shown;
    } cases[] = {
        {"Trip", "Trip\n\n  \nPack", "Pack"},
        {"Trip", "Trip\nPack\n\nshoes", "Pack\n\nshoes"},
        {" Trip\t", "\tTrip \n\t\nPack", "Pack"},
        {"Trip", "trip\n\nPack", "trip\n\nPack"}, // case-sensitive
        {"Trip", "Trips\nPack", "Trips\nPack"},
        {"Trip", "Trip", ""},
        {"Trip", "Trip\n\n \n", ""},
        {"Trip", "", ""},
        {"", "\nPack", "Pack"}, // an empty title matches an empty first line
        {"Trip", "Pack\nTrip", "Pack\nTrip"},
        {"Trip", "Trip\r\nPack", "Trip\r\nPack"}, // a carriage return is not a space or tab
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteDisplay::displayText(QString::fromUtf8(c.title), QString::fromUtf8(c.body)),
                  QString::fromUtf8(c.shown))
            << c.title << " / " << c.body;
}

TEST(NoteDisplayInfo, FolderAndRelativeDateWithACapital)
{
    test::LocaleEnv env{"en_US.UTF-8", "UTC"};
    const QDateTime now(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);
    Note note{"id", "T", "", "Travel", "", now.addDays(-40), now.addDays(-1), {}};
    EXPECT_EQ(NoteDisplay::infoLine(note, now), QStringLiteral("Travel \u00B7 Yesterday"));
    note.modified = now.addSecs(-3 * 3600);
    EXPECT_EQ(NoteDisplay::infoLine(note, now), QStringLiteral("Travel \u00B7 3 hours ago"));
    const QString help = NoteDisplay::infoHelp(note);
    EXPECT_TRUE(help.startsWith("Created January 24, 2026")) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral(" \u00B7 edited March 5, 2026"))) << help.toStdString();
}

} // namespace
} // namespace kestrin
