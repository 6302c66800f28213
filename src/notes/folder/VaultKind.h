// Which editor wrote a notes folder, and what that editor's own settings say
// about reading it: a Logseq graph (logseq/config.edn: its macros, the files
// it hides), an Obsidian vault (.obsidian/), or a plain folder of Markdown.
#pragma once

#include "VaultMarkdown.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace kestrin::folder {

struct VaultKind {
    Dialect dialect = Dialect::plain;
    QHash<QString, QString> macros; // config.edn's :macros
    QStringList hidden;             // config.edn's :hidden, as paths from the top ("script", "README.md")
};

// The folder's kind, read once per change of its config.edn.
VaultKind vaultKind(const QString& root);

// The parts of config.edn a reader needs (EDN, read only as far as these).
VaultKind logseqConfig(const QByteArray& edn);

// Whether the graph hides the file or folder at `rel` (a hidden folder hides
// all under it).
bool hiddenByGraph(const VaultKind& kind, const QString& rel);

// Whether `rel` is a page Logseq writes in Org mode (pages/x.org, journals/y.org).
bool isOrgPage(const QString& rel);

// The context a note at `rel` is rendered in: the notes folder's kind, or
// that of the nearest folder above the note that is a vault or a graph.
VaultContext vaultContext(const QString& root, const QString& rel);

} // namespace kestrin::folder
