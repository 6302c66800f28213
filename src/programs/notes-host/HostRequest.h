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
    // Throws NotesHostError (badRequest) for bytes that aren't a JSON object
    // with a text "op".
    static HostRequest parse(const QByteArray& json);

    QString op() const { return op_; }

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
    QString op_;
};

// The op named in these bytes, for the run log and fault rules: "?" when it
// names none.
QString opOf(const QByteArray& json);

// Carries out the request on the library and returns its reply (without the
// line feed the host adds). Throws NotesHostError.
QByteArray answer(const HostRequest& request, NotesLibrary& library);

} // namespace kestrin::notes_host
