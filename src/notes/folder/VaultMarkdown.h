// A note's Markdown as Obsidian and Logseq show it: its HTML, its plain text
// and its title, from one md4c parse. CommonMark with tables, task lists,
// strikethrough, bare links and footnotes; raw HTML is shown as text, never
// passed on; link addresses percent-encoded and entities decoded (the HTML5
// table). On top of that what vault editors draw: [[wiki links]] as their words and
// as kestrin-note: links, ![[embeds]] (a picture inside the notes folder as an
// <img> of the local file, a block as its words in a box, a sound as an item
// that names and opens its file, anything else as the name it embeds), callouts as
// titled boxes, ==highlights== as <mark>, #+BEGIN_X blocks as quotes; and what
// they hide: %% comments %%, block ids ^abc, block references ((uuid)) and
// key:: value properties. The file keeps all of it; only what is shown changes.
#pragma once

#include <QHash>
#include <QString>

#include <functional>

namespace kestrin::folder {

// Which editor's syntax a folder's notes are written in. A plain folder is
// CommonMark with the common extensions (tables, task lists, strikethrough,
// bare links, footnotes, wiki links); "%%", "key::", "^id", callouts and math
// are syntax only in a vault or a graph, text elsewhere ("50%% off").
enum class Dialect {
    plain,
    vault,  // Obsidian's (a folder with .obsidian/), or a note read alone
    logseq, // a Logseq graph: every page is an outline, never indented code
};

struct VaultContext {
    // The absolute path of the file a picture names (as written in the note),
    // when it is a file inside the notes folder; empty otherwise. Without it
    // no picture is drawn.
    std::function<QString(const QString& target)> findFile;
    Dialect dialect = Dialect::vault;
    // The note's own name (its file name without the extension): a link to a
    // heading of the same note ("[[#Goals]]", "[x](#goals)") opens it there.
    QString noteName{};
    // A Logseq graph's own macros (config.edn's :macros): name -> expansion,
    // "$1"... standing for the arguments.
    QHash<QString, QString> macros{};
    // The Markdown of an embedded block: Obsidian's "^id" in the note named
    // `note` ("![[note#^id]]"), or with `note` empty the Logseq block whose
    // "id:: uuid" is `id` ("{{embed ((uuid))}}"); empty when there is none.
    // Asked only where pictures are drawn (findFile set): the index's text
    // of a note leaves other notes' words out.
    std::function<QString(const QString& note, const QString& id)> findBlock{};
    // The absolute path of an embedded sound ("![[talk.m4a]]") inside the
    // notes folder; empty otherwise (then it is named, not opened).
    std::function<QString(const QString& target)> findSound{};
};

struct VaultRendering {
    QString html;
    QString plain;                 // one line per paragraph line, heading, list item or table row
    QString heading;               // the first level-1 heading outside lists and quotes, or empty
    QString titleProperty;         // Logseq's "title:: …" of the page, or empty
    bool headingOpensNote = false; // `heading` is the first thing the note shows
};

VaultRendering renderVaultMarkdown(const QString& markdown, const VaultContext& context = {});

// Sets `context`'s findBlock and findSound for a note at `rel` (relative to
// the notes folder `root`): files are looked for inside the folder only.
void addEmbedFinders(VaultContext& context, const QString& root, const QString& rel);

// The address a wiki link to `target` opens ("Plans#Goals" ->
// "kestrin-note:Plans#Goals", percent-encoded), and back.
QString noteLinkAddress(const QString& target);
QString noteLinkTarget(const QString& address);

// Whether a name ends in a picture's extension (png, jpg, svg, …).
bool isPictureName(const QString& name);
// Whether a name ends in a sound's extension (mp3, m4a, ogg, wav, webm, flac, …).
bool isSoundName(const QString& name);

} // namespace kestrin::folder
