// One change the model proposes: shown as a card, made only when the user
// applies it.
#pragma once

#include "notes/Note.h"
#include "notes/bridge/NotesBridge.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrin {

struct Proposal {
    enum class Kind { linkify, update, append, create, reminder };

    struct State {
        enum class Case { applied, failed, pending, working, dismissed };
        Case value = Case::pending;
        QString message; // what was done (applied) or why not (failed)

        static State applied(QString m) { return {Case::applied, std::move(m)}; }
        static State failed(QString m) { return {Case::failed, std::move(m)}; }
        static State pending() { return {Case::pending, {}}; }
        static State working() { return {Case::working, {}}; }
        static State dismissed() { return {Case::dismissed, {}}; }

        friend bool operator==(const State&, const State&) = default;
    };

    QUuid id = QUuid::createUuid();
    Kind kind = Kind::linkify;
    // The existing note (linkify, update, append); the created note after a
    // successful create; never for a reminder.
    std::optional<Note> note;
    QString title;  // create: the note's title; reminder: its title
    QString text;   // update: the whole new text; append: the addition; create: the body; reminder: its notes
    QString folder; // create: an existing folder's name or empty; reminder: the list as the model named it
    std::optional<QDateTime> due; // reminder only
    // linkify, update: the note's file as it read when the question was asked
    // (a notes folder's note); the change is made only while it still reads so.
    std::optional<NotesBridge::Source> base;
    State state;
    bool canUndo = false;
    // False once it is known that applying can't work (a proposal refused when
    // it was made, one whose note changed since): no Apply is offered.
    bool canApply = true;
};

} // namespace kestrin
