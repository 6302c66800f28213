// One progress message of a retrieval run, for the Ask screen while the user
// waits: the step running now, or a step that has finished.
#pragma once

#include <QString>

namespace kestrin {

struct RetrievalProgress {
    enum class Kind {
        Status, // the step running now; replaces the previous status
        Done,   // a finished step; joins the list of finished steps
    };
    Kind kind = Kind::Status;
    QString text;

    static RetrievalProgress status(QString text) { return {Kind::Status, std::move(text)}; }
    static RetrievalProgress done(QString text) { return {Kind::Done, std::move(text)}; }

    friend bool operator==(const RetrievalProgress&, const RetrievalProgress&) = default;
};

} // namespace kestrin
