// A note's Markdown as Obsidian and Logseq show it: its HTML, its plain text
// and its title, from one md4c parse. CommonMark with tables, task lists,
// strikethrough and bare links; raw HTML is shown as text, never passed on.
// On top of that what vault editors draw: [[wiki links]] as their words and
// as kestrin-note: links, ![[embeds]] (a picture inside the notes folder as an
// <img> of the local file, anything else as the name it embeds), callouts as
// titled boxes, ==highlights== as <mark>, #+BEGIN_X blocks as quotes; and what
// they hide: %% comments %%, block ids ^abc, block references ((uuid)) and
// key:: value properties. The file keeps all of it; only what is shown changes.
#pragma once

#include <QString>

#include <functional>

namespace kestrin::folder {

struct VaultContext {
    // The absolute path of the file a picture names (as written in the note),
    // when it is a file inside the notes folder; empty otherwise. Without it
    // no picture is drawn.
    std::function<QString(const QString& target)> findFile;
};

struct VaultRendering {
    QString html;
    QString plain;         // one line per paragraph line, heading, list item or table row
    QString heading;       // the first level-1 heading outside lists and quotes, or empty
    QString titleProperty; // Logseq's "title:: …" of the page, or empty
};

VaultRendering renderVaultMarkdown(const QString& markdown, const VaultContext& context = {});

// The address a wiki link to `target` opens ("Plans#Goals" ->
// "kestrin-note:Plans#Goals", percent-encoded), and back.
QString noteLinkAddress(const QString& target);
QString noteLinkTarget(const QString& address);

// Whether a name ends in a picture's extension (png, jpg, svg, …).
bool isPictureName(const QString& name);

} // namespace kestrin::folder
