// One block of a help page: a heading, a paragraph, a note set apart, a
// bulleted or numbered list, a two-column table (key, what it does) or an
// action button. Only the payload of its kind is filled.
#pragma once

#include "help/HelpAction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace kestrin {

struct HelpBlock {
    enum class Kind { h, p, note, bullets, steps, table, action };
    using Row = std::pair<QString, QString>;

    Kind kind = Kind::p;
    QString text;      // h, p, note
    QStringList items; // bullets, steps
    QList<Row> rows;   // table
    HelpAction action; // action

    static HelpBlock heading(QString t) { return {Kind::h, std::move(t), {}, {}, {}}; }
    static HelpBlock paragraph(QString t) { return {Kind::p, std::move(t), {}, {}, {}}; }
    static HelpBlock note(QString t) { return {Kind::note, std::move(t), {}, {}, {}}; }
    static HelpBlock bullets(QStringList l) { return {Kind::bullets, {}, std::move(l), {}, {}}; }
    static HelpBlock steps(QStringList l) { return {Kind::steps, {}, std::move(l), {}, {}}; }
    static HelpBlock table(QList<Row> r) { return {Kind::table, {}, {}, std::move(r), {}}; }
    static HelpBlock button(HelpAction a) { return {Kind::action, {}, {}, {}, a}; }

    // "h", "p", "note", "bullets", "steps", "table", "action".
    static QString kindName(Kind k);

    // What the block adds to its topic's search text: the text; list items
    // joined with a blank; table rows as "key description" joined with a
    // blank; nothing for a button.
    QString searchPart() const;
};

} // namespace kestrin
