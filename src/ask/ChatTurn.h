// One turn of the Ask conversation: a question the user asked, or the answer
// the run of that question writes as it goes (progress, streamed text, the
// notes sent with the question, the proposals made from the model's tools).
#pragma once

#include "notes/Note.h"
#include "ask/Proposal.h"
#include "ask/QuestionContext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <utility>

namespace kestrin {

struct ChatTurn {
    QUuid id = QUuid::createUuid();
    QString role;              // "user" or "assistant"
    QString text;              // the question; the answer as it streams in
    QList<Note> sources;       // answer: the notes sent, note n is sources[n - 1]
    QList<Proposal> proposals; // answer: the cards made from the model's tool calls
    QString status;            // answer: the step under way, shown while working
    QStringList log;           // answer: finished steps; at the end one summary line
    bool working = false;      // answer: until the first streamed event or the end
    // answer: the files' texts the sent notes of a notes folder went as, which
    // their proposals are made against; why a sent note that should have had
    // one has none.
    NoteSources noteSources;
    QString sourcesFailure;

    static ChatTurn question(const QString& text)
    {
        ChatTurn turn;
        turn.role = QStringLiteral("user");
        turn.text = text;
        return turn;
    }
    static ChatTurn answer()
    {
        ChatTurn turn;
        turn.role = QStringLiteral("assistant");
        turn.status = QStringLiteral("Searching your notes…");
        turn.working = true;
        return turn;
    }

    bool isUser() const { return role == QLatin1String("user"); }
    // The sources the text cites, in the sources' order; the first four when none.
    QList<std::pair<int, Note>> citedSources() const;
};

} // namespace kestrin
