// The conversation model: the run of a question (retrieval, the context and
// prompts, the answer stream) and the proposal cards' apply, undo and dismiss.
#include "ask/ChatModel.h"

#include "base/Demo.h"
#include "notes/FolderInfo.h"
#include "notes/LinkFinder.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/bridge/NotesHostError.h"
#include "notes/index/DBError.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "privacy/AccessPolicy.h"
#include "privacy/SecretVault.h"
#include "models/AsyncStream.h"
#include "models/OpenRouter.h"
#include "models/Retriever.h"
#include "models/Zid.h"
#include "ask/AnswerNote.h"
#include "ask/CitedSources.h"
#include "ask/ModelTools.h"
#include "ask/Prompts.h"
#include "ask/QuestionContext.h"
#include "reminders/RemindersError.h"
#include "reminders/RemindersStore.h"
#include "update/Usage.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocale>

#include <algorithm>

namespace kestrin {

namespace {

const QString kNoIndex = QStringLiteral("The notes index isn't available.");
const QString kIndexing = QStringLiteral("Indexing your notes\u2026");
const QString kNothingFound = QStringLiteral("I couldn't find anything in your notes for that.");
// Also a marker: dismiss() compares a turn's text with it to know that the reply has no words of
// its own.
const QString kPrepared = QStringLiteral(
    "I've prepared this for you. Review it below, and nothing changes in your notes until you apply it.");
// The reply once every card under it was dismissed: nothing is below to review.
const QString kDismissed = QStringLiteral("Dismissed. Nothing in your notes was changed.");
const QString kNoUndoWithoutIndex =
    QStringLiteral("The notes index isn't available, so the previous version can't be restored.");

// The default for retrieve_. The arguments are taken by value because they must outlast the
// caller's statement while the search waits. The index must not be null, as it is dereferenced at
// once.
QCoro::Task<Retrieval> retrieveFromIndex(QString question, QStringList previous, QList<Note> notes,
                                         std::shared_ptr<NotesDB> db,
                                         std::function<void(const RetrievalProgress&)> progress)
{
    // The frame keeps the index alive for the whole run.
    QCoro::Task<Retrieval> task =
        Retriever::retrieve(std::move(question), std::move(previous), std::move(notes), *db, std::move(progress));
    co_return co_await task;
}

// What a linkify did, counted against what its card said it found: the
// addresses already links are named too, so the two counts agree.
QString linkMessage(int count, int found)
{
    // With 2 made and 3 found this reads "2 links made clickable; 1 was already a link".
    QString message = QString::number(count) + QStringLiteral(" link") + (count == 1 ? QString() : QStringLiteral("s"))
                      + QStringLiteral(" made clickable");
    // Zero or less, when as many or more links were made than the card counted, adds nothing.
    const int already = found - count;
    if (already > 0)
        message += QStringLiteral("; ") + QString::number(already)
                   + (already == 1 ? QStringLiteral(" was already a link") : QStringLiteral(" were already links"));
    return message;
}

// The kinds that alter an existing note, for which undo() can ask the store to restore a backup. A
// created note or a reminder gets no undo.
bool undoable(Proposal::Kind kind)
{
    return kind == Proposal::Kind::linkify || kind == Proposal::Kind::update || kind == Proposal::Kind::append;
}

// The note's file no longer holds the bytes the change was made against.
bool changedSinceRead(const std::exception& e)
{
    // The same conflict can arrive as either of two exception types, from the notes host or from
    // the store, so both are tried.
    const auto* host = dynamic_cast<const NotesHostError*>(&e);
    const auto* refused = dynamic_cast<const Store::WriteError*>(&e);
    return (host && host->kind() == NotesHostError::Kind::changed)
           || (refused && refused->kind() == Store::WriteError::conflict);
}

// A failure of a change to a notes folder's note, in words about its file:
// the bridge's own words speak of a notes store.
QString folderFailure(const std::exception& e, const QString& title)
{
    if (changedSinceRead(e))
        return changedSinceRefusal(title);
    // The bridge's failures are told apart by their exact words, so describe() has to return them
    // unaltered for a match. Any other message is passed on as it is.
    const QString message = describe(e);
    if (message == QString::fromUtf16(NotesBridge::kNoLongerExists))
        return QStringLiteral("The file of “%1” is no longer in the notes folder. Sync and try again.").arg(title);
    if (message == QString::fromUtf16(NotesBridge::kBusy))
        return QStringLiteral("The notes host was busy and didn't change the note's file. Nothing was lost: try "
                              "again in a moment.");
    if (message == QString::fromUtf16(NotesBridge::kMayHaveLanded)
        || message == QString::fromUtf16(NotesBridge::kMayHaveLandedAfterFailure))
        return QStringLiteral("It couldn't be checked whether the note's file was changed. Look at the note before "
                              "trying again.");
    return message;
}

// True when the note's file no longer holds the bytes of `revision` (false
// when that can't be read).
QCoro::Task<bool> fileMovedOn(Note note, QString revision)
{
    try {
        QCoro::Task<QHash<QString, NotesBridge::Source>> looking = NotesBridge::sources({note});
        const QHash<QString, NotesBridge::Source> now = co_await looking;
        const auto found = now.constFind(note.id);
        // A note missing from the answer counts as not moved on, and revisions that differ only in
        // letter case count as equal.
        co_return found != now.cend() && found->revision.compare(revision, Qt::CaseInsensitive) != 0;
    } catch (const std::exception&) {
        co_return false;
    }
}

QList<QJsonObject> toolObjects()
{
    QList<QJsonObject> tools;
    for (const QJsonValue& tool : chatTools())
        tools.append(tool.toObject());
    return tools;
}

} // namespace

// What a run carries from one wait to the next.
struct ChatModel::Run {
    // The model's generation_ when the run began. stop() and reset() raise the model's number,
    // which makes this run stale.
    quint64 generation = 0;
    // Where the run's answer turn sits in turns_. The id below confirms that the place still holds
    // the same turn.
    qsizetype index = -1;
    QUuid turnId;
    // Started with the question, so the time in the summary includes any wait for the index and
    // the retrieval.
    QElapsedTimer clock;
    int candidateCount = 0;
    // Ends the answer stream (and its request) while the run reads it.
    std::function<void()> cancelStream;

    // The hook is emptied before it is called, so a second cancel, even one made while the first
    // is running, does nothing.
    void cancel()
    {
        if (auto end = std::exchange(cancelStream, nullptr))
            end();
    }
};

// The conversation is held twice: turns_ is what the model works on, list_ a copy of it for
// display. A change to one turn has to be passed to list_ as well, or the two drift apart.
ChatModel::ChatModel(Store* store, QObject* parent)
    : QObject(parent), turns_(seedTurns()), store_(store), list_(new ChatTurnList(this)), retrieve_(retrieveFromIndex)
{
    list_->reset(turns_);
}

// One list for all models, empty until someone fills it through the reference. A model copies it
// when constructed, so later changes don't reach it.
QList<ChatTurn>& ChatModel::seedTurns()
{
    static QList<ChatTurn> seed;
    return seed;
}

// Ends the request. The coroutines still waiting hold a QPointer to the model and return once they
// find it null.
ChatModel::~ChatModel()
{
    if (run_)
        run_->cancel();
}

// A run under way keeps the store it was started with; only later questions use the new one.
void ChatModel::setStore(Store* store)
{
    if (store_ == store)
        return;
    store_ = store;
    Q_EMIT storeChanged();
}

void ChatModel::setBusy(bool busy)
{
    if (busy_ == busy)
        return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void ChatModel::appendTurn(const ChatTurn& turn)
{
    turns_.append(turn);
    list_->append(turn);
    Q_EMIT turnsChanged();
}

// --- the run of a question ----------------------------------------------------

void ChatModel::ask(const QString& question)
{
    // Without a store the question is dropped, and no turn is added for it.
    if (store_)
        ask(question, *store_);
}

void ChatModel::ask(const QString& question, Store& store)
{
    // One run at a time: a question asked during another is dropped, not queued.
    if (busy_)
        return;
    setBusy(true);
    // The task isn't kept: a QCoro coroutine starts at once and runs on without its handle. The
    // generation is passed along so that the run can tell later whether it was stopped.
    runQuestion(question, QPointer<Store>(&store), generation_);
}

// The stream is cancelled first, while run_ still leads to it. Raising the generation then makes
// the old coroutines' late writes and their endRun() do nothing, which is why busy is cleared
// here.
void ChatModel::stop()
{
    if (run_)
        run_->cancel();
    run_.reset();
    ++generation_;
    setBusy(false);
    // Only an answer that is still waiting needs tidying. One whose text has begun is no longer
    // marked as working and keeps what it has received.
    if (!turns_.isEmpty() && !turns_.last().isUser() && turns_.last().working) {
        ChatTurn& last = turns_.last();
        last.working = false;
        last.status.clear();
        list_->update(int(turns_.size() - 1), last);
        Q_EMIT turnsChanged();
    }
}

// Cards go with their turns, so an apply or undo still running finds no card to report to, though
// its change to the note stands.
void ChatModel::reset()
{
    if (run_)
        run_->cancel();
    run_.reset();
    ++generation_;
    turns_.clear();
    list_->reset(turns_);
    Q_EMIT turnsChanged();
    setBusy(false);
}

// The generation catches a stopped run, the bounds an emptied conversation, and the id a different
// turn at the same index.
bool ChatModel::isCurrentRun(quint64 generation, qsizetype index, const QUuid& turnId) const
{
    return generation == generation_ && index >= 0 && index < turns_.size() && turns_[index].id == turnId;
}

// The one way a run changes its answer. The check, the change and the copy into list_ happen
// without a wait between them; false means the run is stale and nothing was touched.
bool ChatModel::writeAnswer(const Run& run, const std::function<void(ChatTurn&)>& change)
{
    if (!isCurrentRun(run.generation, run.index, run.turnId))
        return false;
    change(turns_[run.index]);
    list_->update(int(run.index), turns_[run.index]);
    Q_EMIT turnsChanged();
    return true;
}

void ChatModel::endRun(const Run& run)
{
    // A stale run must not clear busy, which by now may belong to a newer question.
    if (run.generation != generation_)
        return;
    if (run_ && run_->turnId == run.turnId)
        run_.reset();
    setBusy(false);
}

void ChatModel::applyProgress(const std::shared_ptr<Run>& run, const RetrievalProgress& event)
{
    // A status replaces the one before it; other progress adds a line to the log.
    writeAnswer(*run, [&event](ChatTurn& turn) {
        if (event.kind == RetrievalProgress::Kind::Status)
            turn.status = event.text;
        else
            turn.log.append(event.text);
    });
}

// A question asked while the library's first index is being built waits
// for it: searching a half-built index would answer that the notes hold
// nothing. Later syncs never hold a question up.
QCoro::Task<> ChatModel::waitForFirstIndex(std::shared_ptr<Run> run, QPointer<Store> store)
{
    QPointer<ChatModel> self(this);
    // The status a fresh answer starts with, put back once the index is ready.
    const QString searching = ChatTurn::answer().status;
    // Goes through writeAnswer, so progress that comes after a stop writes nothing. With a total
    // of 0 no numbers are shown; 120 of 3400 adds "120/3,400" in an English locale.
    auto show = [this, run](int done, int total) {
        writeAnswer(*run, [done, total](ChatTurn& turn) {
            const QLocale locale = QLocale::system();
            turn.status = kIndexing;
            if (total > 0)
                turn.status += QLatin1Char(' ') + locale.toString(done) + QLatin1Char('/') + locale.toString(total);
        });
    };
    show(0, 0);
    // With the model as context object, Qt drops the connection if the model is destroyed during
    // the wait.
    const QMetaObject::Connection progress = connect(store.data(), &Store::syncProgressed, this, show);
    QCoro::Task<> indexing = store->firstIndex();
    co_await indexing;
    if (!self)
        co_return;
    // Disconnected before the status is put back, or a later sync signal could write the indexing
    // text over it.
    disconnect(progress);
    writeAnswer(*run, [&searching](ChatTurn& turn) { turn.status = searching; });
}

// The path of a question: wait for a first index, retrieve, read the notes' files, build the
// context, then stream the answer. After a wait the model may be gone, the run stopped or the
// store destroyed, so these are checked before members are used again.
QCoro::Task<> ChatModel::runQuestion(QString question, QPointer<Store> store, quint64 generation)
{
    QPointer<ChatModel> self(this);
    // Shared, because the progress callback and the inner coroutines still hold it after stop()
    // has reset run_.
    auto run = std::make_shared<Run>();
    run->generation = generation;
    run->clock.start();

    // Earlier turns go with the question, whatever they hold.
    QList<ChatMessage> history;
    // Only the user's own questions, for the retrieval; history holds both sides, for the model.
    // Both are collected before the new turns are added, so the current question isn't in either.
    QStringList previous;
    for (const ChatTurn& turn : turns_) {
        history.append({turn.role, turn.text});
        if (turn.isUser())
            previous.append(turn.text);
    }

    appendTurn(ChatTurn::question(question));
    appendTurn(ChatTurn::answer());
    run->index = turns_.size() - 1;
    run->turnId = turns_.last().id;
    run_ = run;

    // No index means nothing to search, so the answer ends here with the reason and no request is
    // made.
    if (!store || !store->db()) {
        writeAnswer(*run, [](ChatTurn& turn) {
            turn.text = kNoIndex;
            turn.working = false;
        });
        endRun(*run);
        co_return;
    }

    if (store->awaitingFirstIndex()) {
        QCoro::Task<> indexing = waitForFirstIndex(run, store);
        co_await indexing;
        if (!self)
            co_return;
        // If the run was stopped, endRun() does nothing; if only the store went away, it frees the
        // model for the next question.
        if (!isCurrentRun(run->generation, run->index, run->turnId) || !store) {
            endRun(*run);
            co_return;
        }
    }

    // Loaded after the index wait, so the notes and the access rules are the current ones.
    // Retrieval gets only the notes these rules leave visible.
    const QList<Note> visible = AccessPolicy::load().visibleNotes(store->notes());
    // The callback may be called after the model is gone, so it checks the guarded pointer and not
    // a bare this.
    auto progress = [self, run](const RetrievalProgress& event) {
        if (self)
            self->applyProgress(run, event);
    };
    QCoro::Task<Retrieval> retrieving = retrieve_(question, previous, visible, store->db(), progress);
    const Retrieval retrieval = co_await retrieving;
    if (!self)
        co_return;
    if (!isCurrentRun(run->generation, run->index, run->turnId) || !store) {
        endRun(*run);
        co_return;
    }
    // Kept for the summary line that closes the answer.
    run->candidateCount = retrieval.candidateCount;

    QList<Note> kept;
    for (const Ranked& ranked : retrieval.kept)
        kept.append(ranked.note);
    // With no notes to answer from, the run ends without asking the model.
    if (kept.isEmpty()) {
        writeAnswer(*run, [](ChatTurn& turn) {
            turn.text = kNothingFound;
            turn.working = false;
            turn.status.clear();
        });
        endRun(*run);
        co_return;
    }

    // The notes of a notes folder go as their files' text, read once here:
    // what a proposal shows and writes is made against that text.
    NoteSources sources;
    // Failing to read the files doesn't end the question. The reason travels with the turn to
    // proposalsFromToolCalls.
    QString sourcesFailure;
    try {
        QCoro::Task<QHash<QString, NotesBridge::Source>> looking = NotesBridge::sources(kept);
        sources = co_await looking;
    } catch (const std::exception& e) {
        sourcesFailure = describe(e);
    }
    if (!self)
        co_return;
    if (!isCurrentRun(run->generation, run->index, run->turnId) || !store) {
        endRun(*run);
        co_return;
    }
    // Every note of a notes folder has a file; one the host left out (gone or
    // unreadable just then) is no note to change as the index reads it.
    if (sourcesFailure.isEmpty() && !Demo::isOn() && !NotesFolderSetting::configured().isEmpty()
        && std::any_of(kept.cbegin(), kept.cend(), [&sources](const Note& n) { return !sources.contains(n.id); }))
        sourcesFailure = QStringLiteral("its file couldn't be read just then.");

    const QuestionContext context =
        buildContext(kept, store->db().get(), SecretVault::shared(), QDateTime::currentDateTime(), sources);
    // Stored on the turn before the answer starts: the proposals, the note made from the answer
    // and latestAnswerSources() all read the sources from there.
    writeAnswer(*run, [&context, &sourcesFailure](ChatTurn& turn) {
        turn.sources = context.notes;
        turn.noteSources = context.sources;
        turn.sourcesFailure = sourcesFailure;
        turn.status = QStringLiteral("Reading %1 notes…").arg(context.notes.size());
    });

    const QString system = buildSystemPrompt();
    QCoro::Task<std::optional<QString>> remindersTask = openRemindersBlock(question, RemindersStore::shared());
    // Only the model's existence is checked after this wait; streamAnswer() checks whether the run
    // was stopped before it sends anything.
    const std::optional<QString> reminders = co_await remindersTask;
    if (!self)
        co_return;
    // The earlier turns go as they were. Reminders and note excerpts are attached to the new
    // question only.
    const QList<ChatMessage> messages = chatMessages(system, history, userMessage(reminders, context.blocks, question));
    QCoro::Task<> streaming = streamAnswer(run, messages, store);
    co_await streaming;
}

QCoro::Task<> ChatModel::streamAnswer(std::shared_ptr<Run> run, QList<ChatMessage> messages, QPointer<Store> store)
{
    QPointer<ChatModel> self(this);
    // A run stopped while the reminders block loaded sends nothing.
    if (!isCurrentRun(run->generation, run->index, run->turnId)) {
        endRun(*run);
        co_return;
    }
    AsyncStream<OpenRouter::StreamEvent> stream = OpenRouter::stream(std::move(messages), toolObjects());
    // The hook refers to a local of this coroutine, so it is cleared once reading is over, before
    // the stream goes out of scope.
    run->cancelStream = [&stream] { stream.cancel(); };

    // Read once, right after the check that the turn is there; the log line and the summary use
    // the same number.
    const qsizetype sent = turns_[run->index].sources.size();
    bool first = true;
    std::optional<QString> failure;
    try {
        while (true) {
            auto next = stream.next();
            std::optional<OpenRouter::StreamEvent> event = co_await next;
            if (!self)
                co_return;
            // An empty event is the normal end of the stream; failures arrive as exceptions.
            if (!event)
                break;
            if (!isCurrentRun(run->generation, run->index, run->turnId)) {
                run->cancelStream = nullptr;
                stream.cancel();
                endRun(*run);
                co_return;
            }
            // Listed only for an event with tool calls, not for each piece of text. If the store
            // is gone, the list stays empty.
            QStringList folderNames;
            if (event->isTools() && store)
                for (const FolderInfo& folder : FolderInfo::list(store->notes()))
                    folderNames.append(folder.name);
            writeAnswer(*run, [&](ChatTurn& turn) {
                // The first event, of either kind, ends the waiting state and turns the "Reading"
                // status into a log line.
                if (first) {
                    turn.working = false;
                    turn.log.append(QStringLiteral("Read %1 notes").arg(sent));
                    turn.status.clear();
                }
                if (event->isText()) {
                    turn.text += event->text;
                } else {
                    turn.working = false;
                    turn.status.clear();
                    // Assigned, not appended: a later event with tool calls replaces the cards of
                    // an earlier one.
                    turn.proposals = proposalsFromToolCalls(event->tools, turn.sources, folderNames, turn.noteSources,
                                                            turn.sourcesFailure);
                    // Cards without any words would leave the reply blank. Text that has already
                    // arrived is kept.
                    if (turn.text.isEmpty() && !turn.proposals.isEmpty())
                        turn.text = kPrepared;
                }
            });
            first = false;
        }
    } catch (const std::exception& e) {
        // Only noted here; the text received so far stays, and the message goes below it.
        failure = describe(e);
    }
    if (!self)
        co_return;
    run->cancelStream = nullptr;

    // Milliseconds become seconds here: 2500 gives 2.5.
    const QString summary = summaryLine(run->candidateCount, sent, double(run->clock.elapsed()) / 1000.0);
    // Remembers whether the run still owned its turn. After a stop or reset nothing is written and
    // the question isn't counted.
    const bool current = writeAnswer(*run, [&](ChatTurn& turn) {
        if (failure) {
            if (!turn.text.isEmpty())
                turn.text += QStringLiteral("\n\n");
            turn.text += QStringLiteral("\u26A0\uFE0F ") + *failure;
        }
        turn.working = false;
        turn.status.clear();
        // One summary line takes the place of the step-by-step log.
        turn.log = QStringList{summary};
    });
    if (current && !failure)
        Usage::count(Usage::Event::ask);
    endRun(*run);
}

// --- readings of an answer ------------------------------------------------------

std::pair<QString, QString> ChatModel::answerNote(const QUuid& turnId) const
{
    // An empty conversation gives the title "Answer" and an empty body, and the indexing below
    // never meets an empty list.
    if (turns_.isEmpty())
        return AnswerNote::noteText(QString(), QString(), {});
    // Stays at the first turn when no turn has the id.
    qsizetype index = 0;
    for (qsizetype i = 0; i < turns_.size(); ++i)
        if (turns_[i].id == turnId)
            index = i;
    QString question;
    // Searches backwards for the nearest question before the answer. If there is none, the
    // question stays empty and the title becomes "Answer".
    for (qsizetype i = index - 1; i >= 0; --i)
        if (turns_[i].isUser()) {
            question = turns_[i].text;
            break;
        }
    // The order must stay that of the turn's sources, since noteText reads [n] as the n-th entry.
    QList<AnswerNote::Source> sources;
    for (const Note& note : turns_[index].sources)
        sources.append({note.title, note.folder, note.modified});
    return AnswerNote::noteText(question, turns_[index].text, sources);
}

QVariantMap ChatModel::answerNoteFor(const QString& turnId) const
{
    const auto [title, body] = answerNote(QUuid::fromString(turnId));
    return {{QStringLiteral("title"), title}, {QStringLiteral("body"), body}};
}

std::optional<QStringList> ChatModel::latestAnswerSources() const
{
    // An answer without sources (still looking, nothing found, stopped,
    // failed) leaves the sources of the answer before it in place.
    for (qsizetype i = turns_.size() - 1; i >= 0; --i)
        if (!turns_[i].isUser() && !turns_[i].sources.isEmpty()) {
            QStringList ids;
            for (const Note& note : turns_[i].sources)
                ids.append(note.id);
            return ids;
        }
    return std::nullopt;
}

// --- proposal cards ---------------------------------------------------------------

std::optional<Proposal> ChatModel::findProposal(const QUuid& turnId, const QUuid& proposalId) const
{
    // Returns a copy, which apply() and undo() can keep across their waits while the turns change.
    for (const ChatTurn& turn : turns_)
        if (turn.id == turnId)
            for (const Proposal& p : turn.proposals)
                if (p.id == proposalId)
                    return p;
    return std::nullopt;
}

// Looks the card up anew on each call, as its place may have changed during a wait. False means
// the card is gone.
bool ChatModel::changeProposal(const QUuid& turnId, const QUuid& proposalId,
                               const std::function<void(Proposal&)>& change)
{
    for (qsizetype i = 0; i < turns_.size(); ++i) {
        if (turns_[i].id != turnId)
            continue;
        for (Proposal& p : turns_[i].proposals)
            if (p.id == proposalId) {
                change(p);
                list_->update(int(i), turns_[i]);
                Q_EMIT turnsChanged();
                return true;
            }
    }
    return false;
}

void ChatModel::dismiss(const QUuid& turnId, const QUuid& proposalId)
{
    changeProposal(turnId, proposalId, [](Proposal& p) { p.state = Proposal::State::dismissed(); });
    // "Review it below" with every card gone would point at nothing.
    for (qsizetype i = 0; i < turns_.size(); ++i) {
        ChatTurn& turn = turns_[i];
        // An answer with words of its own keeps them, even with all its cards dismissed.
        if (turn.id != turnId || turn.text != kPrepared)
            continue;
        const bool allDismissed = std::all_of(turn.proposals.cbegin(), turn.proposals.cend(), [](const Proposal& p) {
            return p.state.value == Proposal::State::Case::dismissed;
        });
        // A card that was applied, has failed or is still open keeps the original text.
        if (!allDismissed)
            return;
        turn.text = kDismissed;
        list_->update(int(i), turn);
        Q_EMIT turnsChanged();
    }
}

void ChatModel::dismiss(const QString& turnId, const QString& proposalId)
{
    dismiss(QUuid::fromString(turnId), QUuid::fromString(proposalId));
}

void ChatModel::startApply(const QString& turnId, const QString& proposalId)
{
    if (store_)
        apply(QUuid::fromString(turnId), QUuid::fromString(proposalId), *store_);
}

void ChatModel::startUndo(const QString& turnId, const QString& proposalId)
{
    if (store_)
        undo(QUuid::fromString(turnId), QUuid::fromString(proposalId), *store_);
}

QCoro::Task<> ChatModel::apply(QUuid turnId, QUuid proposalId, Store& store)
{
    const std::optional<Proposal> proposal = findProposal(turnId, proposalId);
    // A refused card offers no Apply; it keeps its reason.
    if (!proposal || !proposal->canApply)
        co_return;
    // Shown before the first wait, so the card reacts at once.
    changeProposal(turnId, proposalId, [](Proposal& p) { p.state = Proposal::State::working(); });
    QPointer<ChatModel> self(this);
    std::optional<Outcome> outcome;
    QString failure;
    bool changedSince = false;
    bool uncertain = false;
    try {
        QCoro::Task<Outcome> work = carryOut(*proposal, QPointer<Store>(&store));
        outcome = co_await work;
    } catch (const std::exception& e) {
        failure = describe(e);
        // A base means the proposal was made from a note's file, so the failure is put in terms of
        // that file.
        if (proposal->base) {
            failure = folderFailure(e, proposal->note->title);
            changedSince = changedSinceRead(e);
            // An uncertain write may have reached the file. It is kept out of the check below,
            // where the proposal's own change could pass for someone else's.
            uncertain = dynamic_cast<const NotesBridge::UncertainWrite*>(&e) != nullptr;
        }
    }
    if (!self)
        co_return;
    // The bridge's failure after its look at the write keeps only the words:
    // whether the file moved on from the proposal's text is asked of the file.
    if (!outcome && proposal->base && !changedSince && !uncertain) {
        QCoro::Task<bool> looking = fileMovedOn(*proposal->note, proposal->base->revision);
        changedSince = co_await looking;
        if (!self)
            co_return;
        if (changedSince)
            failure = changedSinceRefusal(proposal->note->title);
    }
    // All results land in one change to the card. If the conversation was reset meanwhile, nothing
    // is shown, but a change already made to the note remains.
    changeProposal(turnId, proposalId, [&](Proposal& p) {
        if (!outcome) {
            p.state = Proposal::State::failed(failure);
            // Made against a text the file no longer holds: applying again
            // would fail the same way.
            if (changedSince)
                p.canApply = false;
            return;
        }
        p.state = Proposal::State::applied(outcome->message);
        if (undoable(p.kind))
            p.canUndo = true;
        // The card now refers to the note just created.
        if (outcome->created)
            p.note = outcome->created;
    });
}

// Does the work of one card and returns the words for it. Failures leave as exceptions, which
// apply() turns into the card's failed state.
QCoro::Task<ChatModel::Outcome> ChatModel::carryOut(Proposal proposal, QPointer<Store> store)
{
    if (!store)
        throw DBError(kNoIndex);
    switch (proposal.kind) {
    case Proposal::Kind::linkify: {
        // A note's file is linked only while it is as the question read it.
        QCoro::Task<int> linking = store->makeLinksClickable(
            *proposal.note, proposal.base ? std::optional<QString>(proposal.base->revision) : std::nullopt);
        // The number of links made now. The card's own count is worked out next, so that
        // linkMessage() can name the rest as links already there.
        const int links = co_await linking;
        // As the card counted them: the file's addresses, else the text's.
        const int found =
            proposal.base ? proposal.base->links : int(LinkFinder::find(proposal.note->body.toString()).size());
        co_return Outcome{linkMessage(links, found), std::nullopt};
    }
    case Proposal::Kind::update: {
        // Only the beginning of a long note went with the question; writing
        // the model's text would drop the rest.
        if (excerptWasCut(*proposal.note, SecretVault::shared(), proposal.base))
            throw Error(cutNoteRefusal(proposal.base.has_value()));
        // A note's file gets exactly the text the card showed, and only while
        // it still holds what the proposal was made from.
        if (proposal.base) {
            QCoro::Task<void> replacing = store->replaceSource(*proposal.note, proposal.text, proposal.base->revision);
            co_await replacing;
            co_return Outcome{QStringLiteral("Note updated"), std::nullopt};
        }
        // A note without a base is read afresh, and the content and date of that reading go to
        // replaceBody along with the new text.
        QCoro::Task<NotesBridge::Snapshot> reading = NotesBridge::read(*proposal.note);
        const NotesBridge::Snapshot base = co_await reading;
        // Refused before anything is written.
        if (!NoteHTML::isEditable(base.html))
            throw Store::WriteError(Store::WriteError::notEditable);
        // The store may have been destroyed while the note was being read.
        if (!store)
            throw DBError(kNoIndex);
        QCoro::Task<void> replacing = store->replaceBody(*proposal.note, proposal.text, base.html, base.modified);
        co_await replacing;
        co_return Outcome{QStringLiteral("Note updated"), std::nullopt};
    }
    case Proposal::Kind::append: {
        // Only the added text is handed over, so it doesn't matter here whether the question held
        // the whole note.
        QCoro::Task<void> appending = store->append(proposal.text, *proposal.note);
        co_await appending;
        co_return Outcome{QStringLiteral("Added to the note"), std::nullopt};
    }
    case Proposal::Kind::create: {
        QCoro::Task<Outcome> creating = createNote(proposal, store);
        co_return co_await creating;
    }
    case Proposal::Kind::reminder: {
        QCoro::Task<Outcome> adding = addReminder(proposal);
        co_return co_await adding;
    }
    }
    // Each case above returns or throws; only a kind outside them gets here.
    co_return Outcome{};
}

// Picks the folder in three steps: the one the proposal names, else the first that Zid::homeFolder
// ranks, else "Notes" or the first folder there is. A step runs only if those before it found
// nothing.
QCoro::Task<ChatModel::Outcome> ChatModel::createNote(Proposal proposal, QPointer<Store> store)
{
    std::optional<FolderInfo> folder;
    // The name must match exactly, letter case included, and the first match is taken.
    for (const FolderInfo& f : FolderInfo::list(store->notes()))
        if (f.name == proposal.folder) {
            folder = f;
            break;
        }
    if (!folder) {
        // The ranking is given only folders drawn from visible notes, while the named folder and
        // the last resort are looked up among all notes.
        const QList<FolderInfo> visible = FolderInfo::list(AccessPolicy::load().visibleNotes(store->notes()));
        QCoro::Task<QList<Zid::FolderScore>> asking =
            Zid::homeFolder(proposal.title + QLatin1Char('\n') + proposal.text, visible);
        const QList<Zid::FolderScore> ranked = co_await asking;
        // The ranking is a wait too, and the store is used again below.
        if (!store)
            throw DBError(kNoIndex);
        if (!ranked.isEmpty())
            folder = ranked.first().folder;
    }
    if (!folder) {
        const QList<FolderInfo> all = FolderInfo::list(store->notes());
        for (const FolderInfo& f : all)
            if (f.name == QLatin1String("Notes")) {
                folder = f;
                break;
            }
        if (!folder && !all.isEmpty())
            folder = all.first();
    }
    if (!folder)
        throw Error(QStringLiteral("No folder to put the note in. Sync first."));
    QCoro::Task<Note> creating = store->create(proposal.title, proposal.text, folder->id);
    const Note created = co_await creating;
    // Names the folder of the note that came back, not the one asked for.
    co_return Outcome{QStringLiteral("Created in ") + created.folder, created};
}

QCoro::Task<ChatModel::Outcome> ChatModel::addReminder(Proposal proposal)
{
    RemindersStore& reminders = RemindersStore::shared();
    // The list is matched before the store reloads.
    std::optional<QString> listID;
    // Compared without regard to letter case. An empty or unknown name leaves the list unset, and
    // the reminder is created without one.
    if (!proposal.folder.isEmpty())
        for (const RList& list : reminders.lists())
            if (list.name.compare(proposal.folder, Qt::CaseInsensitive) == 0) {
                listID = list.id;
                break;
            }
    // The answer to the request isn't looked at; whether create() returns an item decides. From
    // this wait on no member of the model is used, only the shared store and the coroutine's own
    // copies.
    if (reminders.access() != RemindersStore::Access::granted && askRemindersAccess_) {
        AskRemindersAccess ask = askRemindersAccess_;
        QCoro::Task<bool> asking = ask();
        co_await asking;
    }
    QCoro::Task<> loading = reminders.load();
    co_await loading;
    const std::optional<RItem> item = reminders.create(proposal.title, proposal.due, listID);
    // The store's own error is preferred; the text about access is for when it gives none.
    if (!item)
        throw RemindersError(
            reminders.error().value_or(QStringLiteral("Reminders access is off. Allow it in the Reminders tab.")));
    co_return Outcome{QStringLiteral("Added to Reminders"), std::nullopt};
}

// Restores the note's backup through the store. undoing_ holds the cards whose restore is still
// running, and the card learns the result only if it still exists.
QCoro::Task<> ChatModel::undo(QUuid turnId, QUuid proposalId, Store& store)
{
    const std::optional<Proposal> proposal = findProposal(turnId, proposalId);
    if (!proposal || !proposal->note)
        co_return;
    // A second click while the first undo runs would restore one version too far.
    if (undoing_.contains(proposalId))
        co_return;
    // Without the index there is no backup, and the store's restore would
    // return as if it had worked.
    if (!store.hasIndex()) {
        // The card says why at once, and undoing_ is left untouched.
        changeProposal(turnId, proposalId, [](Proposal& p) { p.state = Proposal::State::failed(kNoUndoWithoutIndex); });
        co_return;
    }
    undoing_.append(proposalId);
    QPointer<ChatModel> self(this);
    std::optional<QString> failure;
    try {
        QCoro::Task<void> restoring = store.restoreBackup(*proposal->note);
        co_await restoring;
    } catch (const std::exception& e) {
        // Caught here so that the code below also runs on failure; otherwise the card would stay
        // in undoing_ and refuse further undos.
        failure = describe(e);
    }
    if (!self)
        co_return;
    undoing_.removeAll(proposalId);
    // After a failure canUndo is left as it was, so the undo can be tried again. Success clears
    // it, as another restore could go back a version further.
    changeProposal(turnId, proposalId, [&failure](Proposal& p) {
        if (failure) {
            p.state = Proposal::State::failed(*failure);
            return;
        }
        p.state = Proposal::State::applied(QStringLiteral("Restored the previous version"));
        p.canUndo = false;
    });
}

} // namespace kestrin
