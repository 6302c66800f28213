// The screenshot mode's question step.
#include "devtools/SnapshotQuestionStep.h"

#include "base/Pace.h"
#include "text/Graphemes.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdio>

namespace kestrin::SnapshotQuestionStep {

namespace {

void printLine(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

QStringList questions(const QStringList& arguments)
{
    QStringList out;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--ask"))
            out.append(arguments[i + 1]);
    return out;
}

QString answerLine(const QString& question, const QList<ChatTurn>& turns)
{
    const qsizetype chars = turns.isEmpty() ? 0 : text::graphemeCount(turns.last().text);
    const qsizetype sources = turns.isEmpty() ? 0 : turns.last().sources.size();
    return QStringLiteral("asked: ") + question + QStringLiteral(" -> ") + QString::number(chars)
           + QStringLiteral(" chars, ") + QString::number(sources) + QStringLiteral(" sources");
}

QCoro::Task<std::unique_ptr<ChatModel>> run(Store& store, QStringList arguments)
{
    const QStringList asked = questions(arguments);
    if (asked.isEmpty())
        co_return std::unique_ptr<ChatModel>();
    auto chat = std::make_unique<ChatModel>(&store);
    for (const QString& question : asked) {
        chat->ask(question, store);
        // The run answers in a task of its own; no limit but the run's own.
        while (chat->busy())
            co_await QCoro::sleepFor(std::chrono::milliseconds(Pace::scaled(300)));
        printLine(answerLine(question, chat->turns()));
    }
    ChatModel::seedTurns() = chat->turns();
    co_return chat;
}

} // namespace kestrin::SnapshotQuestionStep
