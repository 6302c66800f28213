// A search result's snippet is the note's text as shown: the HTML written
// into a note (Logseq and Obsidian draw it) reads as its words.
#include "notes/Note.h"
#include "cli/SearchOutput.h"

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::cli;

TEST(SearchSnippet, HtmlWrittenIntoANoteReadsAsItsWords)
{
    Note n;
    n.title = "Changelog";
    n.body = "Changelog\n<div style=\"position: relative; padding-bottom: 71%; height: 0;\"><iframe "
             "src=\"https://x.example/v\" allowfullscreen></iframe></div>\nPress <kbd>Ctrl</kbd>+<kbd>K</kbd> "
             "to search.<br>New: a <span style='color:red'>red</span> theme. <!-- a comment -->a < b, Vec<T>.";
    EXPECT_EQ(resultSnippet(n), "Press Ctrl + K to search. New: a red theme. a < b, Vec<T>.");
}
