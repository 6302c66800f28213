// A failure the notes host reports, by kind: it exits with status 1 and
// prints one JSON line on standard error, {"error":KIND,"message":TEXT}.
// The kinds:
//   busy        the notes were busy: nothing changed, try again in a moment
//   timeout     the notes didn't answer in time: try again in a moment
//   denied      the host may not read or change the notes
//   notFound    no such note (or folder)
//   locked      the note is locked: it can't be read or changed
//   changed     the note changed since Kestrin read it: nothing was written
//   failed      anything else; the message says what
//   badRequest  the request isn't one the host understands
#pragma once

#include "notes/bridge/NotesError.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace kestrin {

class NotesHostError : public NotesError {
public:
    enum class Kind { busy, timeout, denied, notFound, locked, changed, failed, badRequest };

    NotesHostError(Kind kind, QString message) : NotesError(std::move(message)), kind_(kind) {}

    Kind kind() const { return kind_; }
    // Busy or timed out: worth one more try.
    bool isTransient() const { return kind_ == Kind::busy || kind_ == Kind::timeout; }

    // The line the host prints, without its line feed.
    QByteArray line() const;
    // The failure a host's standard error reports: its first line read as
    // such a line; none when it isn't one.
    static std::optional<NotesHostError> fromLine(const QByteArray& standardError);

    static QString nameOf(Kind kind);
    static std::optional<Kind> kindNamed(QStringView name);

private:
    Kind kind_;
};

} // namespace kestrin
