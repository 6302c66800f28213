// The Zid judge: an outside classification model reached through OpenRouter
// with the user's key. It answers typed questions with probabilities instead
// of text. `ask` moves one request (a shared state and any number of named
// questions) with up to three attempts; the five questions below are what the
// program asks it. None of the questions ever fails: each turns a failure
// into a neutral result, because every caller can go on without Zid.
//
// The coroutines resume on the calling thread's event loop (normally the main
// thread); request bodies are built and redacted on the worker pool, and the
// network I/O is asynchronous, so many calls run at once without holding a
// thread each. A stop request must come from the thread that runs the call.
#pragma once

#include "notes/FolderInfo.h"
#include "notes/Note.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

namespace kestrin::Zid {

using namespace std::chrono_literals;

inline constexpr const char* modelName = "revurero/zid-1.13";
inline constexpr const char* path = "/api/v1/systemone";
inline constexpr std::chrono::milliseconds requestTimeout = 25s;
inline constexpr int attempts = 3;

inline constexpr qsizetype relevanceBatchSize = 45;
inline constexpr qsizetype maxFolders = 250;
inline constexpr qsizetype homeFolderTextLimit = 1500;

// Question key -> answer object, as the judge sent it.
using Answers = QHash<QString, QJsonObject>;
// Note id -> probability that the note helps with the question.
using Judgement = QHash<QString, double>;

// A folder handed back whole with the probability Zid gave it.
struct FolderScore {
    FolderInfo folder;
    double probability = 0;

    friend bool operator==(const FolderScore&, const FolderScore&) = default;
};

// A wait on the monotonic clock that ends early, with the cancellation
// error, when `stop` is requested.
using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds, std::stop_token)>;
QCoro::Task<void> sleep(std::chrono::milliseconds duration, std::stop_token stop);

// The wait after a 429 or 529 reply to attempt `attempt` (from 0).
constexpr std::chrono::milliseconds backoff(int attempt)
{
    return std::chrono::milliseconds((attempt + 1) * (attempt + 1) * 400);
}

struct AskOptions {
    std::stop_token stop; // aborts the pending request or wait
    Sleep sleep;          // the wait between attempts; Zid::sleep when empty
    std::chrono::milliseconds timeout = requestTimeout;
};

// One request with up to three attempts. Returns the "answers" object (empty
// when the reply has none usable). Throws, after the third failed attempt,
// the last stored error: ModelError "Zid failed" or "Zid <status>", or the
// TransportError / JSONError of the last attempt.
QCoro::Task<Answers> ask(QJsonValue state, QJsonObject questions, AskOptions options = {});

// One question object of the request.
QJsonObject question(const QString& type, const QString& instructions, const QJsonObject& criteria);

// --- The questions -------------------------------------------------------

// How strongly `question` asks for the newest or current information: 0.2
// without an answer, 0.1 with an answer that has no usable number.
QCoro::Task<double> wantsRecent(QString question, std::stop_token stop = {});

// Every scored folder among the first 250, highest probability first; empty
// when the request fails.
QCoro::Task<QList<FolderScore>> relevantFolders(QString question, QList<FolderInfo> folders, std::stop_token stop = {});

// The probability that each note helps answer `question`, asked in batches
// of 45 all at once. A failed batch leaves its notes out; nothing when no
// note got a score.
QCoro::Task<std::optional<Judgement>> relevance(QString question, QList<Note> notes, std::stop_token stop = {});

// One batch of `relevance` (at most 45 notes); throws what `ask` throws.
QCoro::Task<Judgement> relevanceBatch(QString question, QList<Note> notes, std::stop_token stop = {});

// The best three homes, among the first 250 folders, for a new note's text;
// empty when the request fails.
QCoro::Task<QList<FolderScore>> homeFolder(QString text, QList<FolderInfo> folders, std::stop_token stop = {});

// For each (just written, older) pair: whether showing the older note would
// be a welcome rediscovery. Pair position -> probability; nothing when the
// request fails or nothing was scored.
QCoro::Task<std::optional<QHash<int, double>>> worthShowing(QList<QPair<Note, Note>> pairs, std::stop_token stop = {});

// --- What the questions send --------------------------------------------

// A note's text as sent: its first `readLimit` characters with secrets swapped
// for placeholders (the swap is made before the cut, so a secret across the
// limit is still caught), white space collapsed to single spaces, then cut to
// `sendLimit` characters without splitting a placeholder.
QString excerpt(const Note& note, qsizetype readLimit, qsizetype sendLimit);

// The date sent as "edited": YYYY-MM-DD in UTC.
QString editedDate(const QDateTime& date);

// The item of a note in a relevance batch, with reference "n<position>".
QJsonObject noteItem(const Note& note, qsizetype position);
// The item of a folder in the folder question, with reference "f<position>".
QJsonObject folderItem(const FolderInfo& folder, qsizetype position);
// The item of a pair in the Discover question, with reference "p<position>".
QJsonObject pairItem(const Note& recent, const Note& older, qsizetype position);
// How a folder is described as an option of the home-folder question.
QString folderOption(const FolderInfo& folder);

} // namespace kestrin::Zid
