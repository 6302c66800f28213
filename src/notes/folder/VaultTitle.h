// A note's title as the editor that wrote the folder shows it: the page's
// "title::"; in a Logseq graph a journal's day; the first level-1 heading
// outside lists and quotes (a heading inside an outline is one of its blocks,
// never the title; in a graph only one that opens the page); else the file
// name, in a Logseq graph the page name it encodes.
#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace kestrin::folder {

struct VaultRendering;

// Whether the notes folder is a Logseq graph (it holds logseq/config.edn).
bool isLogseqGraph(const QString& root);

// The page name in a file name Logseq wrote, without its extension:
// "___" is "/", and "%3F" and the other escapes are the characters they stand
// for ("New to Logseq%3F" is "New to Logseq?").
QString logseqPageName(const QString& baseName);

// The day of a journal file ("journals/2020_09_14.md"), if it is one.
std::optional<QDate> journalDate(const QString& rel);

// The title of the note at `rel` (relative to the notes folder).
QString vaultTitle(const QString& rel, const VaultRendering& rendering, bool logseq);

} // namespace kestrin::folder
