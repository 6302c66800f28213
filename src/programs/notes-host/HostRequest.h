// One request to the notes host, as it comes on standard input: a JSON
// object {"op": NAME, arguments...}, and the one dispatcher that answers it
// from a library. Arguments it doesn't know are ignored, so that an op can
// gain optional ones. The ops are listed in ARCHITECTURE.md ("The notes
// host's requests").
#pragma once

#include "NotesLibrary.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::notes_host {

class HostRequest {
public:
    // Parsed once, as it comes: bytes that aren't a JSON object with a text
    // "op" make a request whose check() throws NotesHostError (badRequest).
    static HostRequest read(const QByteArray& json);
    // Throws what read() found wrong, if anything.
    void check() const;

    // "?" for a request that names none.
    QString op() const { return op_; }
    // Whether its reply is small whatever the library's size: the changes
    // since a read (a few notes, most often none) and the files left out.
    bool answersBriefly() const;

    // An argument that must be text (badRequest when it isn't).
    QString text(const char* key) const;
    // An argument that may be missing or null (badRequest when it's another type).
    std::optional<QString> optionalText(const char* key) const;
    // An argument that must be a list of text (badRequest when it isn't).
    QStringList texts(const char* key) const;
    // An argument that may be missing or null (false) or a boolean.
    bool flag(const char* key) const;
    // "id" and, when given and not empty, "folderId".
    NoteRef note() const;

private:
    QJsonObject args_;
    QString op_ = QStringLiteral("?");
    std::optional<QString> unreadable_; // why it can't be answered
};

// Carries out the request on the library and returns its reply (without the
// line feed the host adds). Throws NotesHostError.
QByteArray answer(const HostRequest& request, NotesLibrary& library);

} // namespace kestrin::notes_host
