// The screenshot mode's question step.
#include "devtools/SnapshotQuestionStep.h"

#include "base/Pace.h"
#include "text/Graphemes.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "ask/ChatTurnList.h"
#include "app/ask/ProposalCardModel.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdio>

namespace kestrin::SnapshotQuestionStep {

namespace {

// Puts the questions to one ChatModel in turn and prints the size of each answer; with --apply it
// then tries a proposal from the last answer. Each question waits until the model is no longer
// busy, so the next one builds on a finished conversation. At the end the turns are stored in
// ChatModel::seedTurns() and the caller becomes the model's owner; it gets null when nothing was
// asked.
void printLine(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

QStringList questions(const QStringList& arguments)
{
    QStringList out;
    // Stops one short of the end, so a trailing --ask with no value is ignored.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--ask"))
            out.append(arguments[i + 1]);
    return out;
}

QString answerLine(const QString& question, const QList<ChatTurn>& turns)
{
    // Counts graphemes, not UTF-16 units, so an emoji built from several code points adds one.
    const qsizetype chars = turns.isEmpty() ? 0 : text::graphemeCount(turns.last().text);
    const qsizetype sources = turns.isEmpty() ? 0 : turns.last().sources.size();
    return QStringLiteral("asked: ") + question + QStringLiteral(" -> ") + QString::number(chars)
           + QStringLiteral(" chars, ") + QString::number(sources) + QStringLiteral(" sources");
}

bool applies(const QStringList& arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // "--ask --apply" therefore asks the question "--apply" and applies nothing.
        if (arguments[i] == QLatin1String("--ask"))
            ++i; // its question, whatever it reads
        else if (arguments[i] == QLatin1String("--apply"))
            return true;
    }
    return false;
}

QString applyLine(const Proposal& proposal)
{
    // The card's own reading of it: its title, and whether it offers Apply.
    ProposalCardModel card;
    card.setProposal(ChatTurnList::proposalMap(proposal));
    // Any state other than "applied" is reported as refused, with the card's message when it has
    // one.
    if (card.state() == QLatin1String("applied"))
        return QStringLiteral("applied: ") + card.title();
    const QString why = card.message().isEmpty() ? QStringLiteral("not applied") : card.message();
    return QStringLiteral("refused: ") + why;
}

namespace {

// Applies the first card the last answer shows, through the conversation as
// the card's Apply pill does; its line.
QCoro::Task<QString> applyFirstCard(ChatModel& chat, Store& store)
{
    if (chat.turns().isEmpty() || chat.turns().last().isUser())
        co_return QStringLiteral("refused: no answer to apply");
    const ChatTurn& answer = chat.turns().last();
    // The id and the proposal are kept as copies, because the conversation may change while the
    // apply is awaited; both are looked up again afterwards.
    const QUuid turnId = answer.id;
    std::optional<Proposal> first;
    // Only dismissed proposals are passed over; whether the chosen one can still be applied is
    // left to canApply().
    for (const Proposal& p : answer.proposals)
        if (p.state.value != Proposal::State::Case::dismissed) {
            first = p;
            break;
        }
    if (!first)
        co_return QStringLiteral("refused: the answer shows no proposal");
    ProposalCardModel card;
    card.setProposal(ChatTurnList::proposalMap(*first));
    // When the card can't be applied nothing is changed, and the lookup below still reports its
    // state.
    if (card.canApply()) {
        QCoro::Task<> applying = chat.apply(turnId, first->id, store);
        co_await applying;
    }
    for (const ChatTurn& turn : chat.turns())
        if (turn.id == turnId)
            for (const Proposal& p : turn.proposals)
                if (p.id == first->id)
                    co_return applyLine(p);
    co_return QStringLiteral("refused: the conversation was reset");
}

} // namespace

QCoro::Task<std::unique_ptr<ChatModel>> run(Store& store, QStringList arguments)
{
    const QStringList asked = questions(arguments);
    if (asked.isEmpty())
        co_return std::unique_ptr<ChatModel>();
    auto chat = std::make_unique<ChatModel>(&store);
    for (const QString& question : asked) {
        // busy() is read straight after this call, so the wait relies on ask() marking the model
        // busy before it returns.
        chat->ask(question, store);
        // The run answers in a task of its own; no limit but the run's own.
        while (chat->busy())
            co_await QCoro::sleepFor(std::chrono::milliseconds(Pace::scaled(300)));
        printLine(answerLine(question, chat->turns()));
    }
    if (applies(arguments)) {
        QCoro::Task<QString> applying = applyFirstCard(*chat, store);
        printLine(co_await applying);
    }
    // Comes after the apply step, so the stored turns include whatever it changed.
    ChatModel::seedTurns() = chat->turns();
    co_return chat;
}

} // namespace kestrin::SnapshotQuestionStep
