// The preview of a note in the side panel's rows.
#include "ask/NoteSnippet.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Runs noteSnippet over a table of notes: a leading title is dropped, each run of white space
// becomes one space, and the rest is cut to the limit.
TEST(NoteSnippet, DropsTheTitleCollapsesSpaceAndCuts)
{
    // The title matches as a bare, case-sensitive prefix, so "Tripod" loses "Trip" while "trip"
    // stays.
    const struct {
        const char* title;
        const char* body;
        int limit;
        const char* snippet;
    } cases[] = {
        {"Trip", "Trip\n\n  Pack   shoes\tand\u2028socks", 150, "Pack shoes and socks"},
        {"Trip", "trip\nPack", 150, "trip Pack"},
        {"", "  a  b ", 150, "a b"},
        {"Trip", "Tripod for the camera", 150, "od for the camera"},
        {"T", "T\nabcdef", 3, "abc"},
        {"T", "T\ne\u0301e\u0301e\u0301", 2, "e\u0301e\u0301"}, // user-perceived characters
        {"Trip", "Trip", 150, ""},
    };
    for (const auto& c : cases) {
        const Note note{"id", QString::fromUtf8(c.title), QString::fromUtf8(c.body), "", "", {}, {}, {}};
        EXPECT_EQ(noteSnippet(note, c.limit), QString::fromUtf8(c.snippet)) << c.body;
    }
}

} // namespace
} // namespace kestrin
