// Asks the chat model where to look before the notes are searched for a
// question: a restatement of the need, search terms, likely folders, whether
// recent notes matter and the kind of answer wanted. Whatever goes wrong, the
// result is no plan; the caller carries on without one.
#pragma once

#include "notes/FolderInfo.h"
#include "models/Plan.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace kestrin::Planner {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds timeout = 30s;
inline constexpr qsizetype maxTerms = 16;
inline constexpr qsizetype maxFolders = 3;

// One request to the chat model (the `model` setting, temperature 0). Never
// fails: no key, a network failure, the time limit or an unreadable reply all
// give no plan.
QCoro::Task<std::optional<Plan>> plan(QString question, QStringList previous, QList<FolderInfo> folders);

// The prompt, with `today` written in the user's long date style.
QString prompt(const QString& question, const QStringList& previous, const QList<FolderInfo>& folders,
               const QDateTime& today = QDateTime::currentDateTime());

// Reads the model's reply: the JSON object from its first "{" to its last
// "}", with typed defaults for missing or mistyped keys. No plan when the
// reply holds no such object.
std::optional<Plan> parse(const QString& reply, const QString& question, const QList<FolderInfo>& folders);

// Terms trimmed of spaces and tabs, without the words that name the act of
// searching ("find", "look up", "buscar"...), at most 16.
QStringList cleanTerms(const QStringList& terms);

} // namespace kestrin::Planner
