// One note as the notes host and the demo library report it, before
// indexing. Dates stay ISO 8601 text here; the indexer parses them.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestrin {

struct RawNote {
    QString id;
    QString title;
    QString body;
    QString folder;
    std::optional<QString> folderId; // missing or null in JSON: none
    QString created;
    QString modified;
    // Where a notes folder keeps the note, relative to the folder ("pages/Home.md");
    // none for a library without files.
    std::optional<QString> file = std::nullopt;
    // Other names the note goes by, one a line (Obsidian's `aliases`,
    // Logseq's `alias::`), and the description the page gives itself
    // (Logseq's `description::`): searched as the title is. Empty for none.
    QString aliases = {};
    QString description = {};

    friend bool operator==(const RawNote&, const RawNote&) = default;

    // Throws DecodeError naming the first required key that is missing, null or not a string.
    static RawNote fromJson(const QJsonObject& o);
    // "folderId", "file", "aliases" and "description" are left out when there is none.
    QJsonObject toJson() const;
};

} // namespace kestrin
