// The conversation behind the Ask screen: its turns, and the run of one
// question at a time from retrieval to a streamed answer with proposal cards,
// plus applying, undoing and dismissing those cards. One per main window; it
// lives on the main thread.
//
// A run remembers the generation it started with and its answer turn's place
// and id; stop and reset move the generation on, so every resumption of an
// older run finds itself stale and writes nothing. Stopping ends the answer
// stream, which aborts the request to the model service.
#pragma once

#include "models/ChatMessage.h"
#include "models/Retrieval.h"
#include "models/RetrievalProgress.h"
#include "ask/ChatTurn.h"
#include "ask/ChatTurnList.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kestrin {

class NotesDB;
class Store;

class ChatModel : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("notes/store/Store.h")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The turns for views, oldest first.
    Q_PROPERTY(kestrin::ChatTurnList* turnList READ turnList CONSTANT)
    Q_PROPERTY(int turnCount READ turnCount NOTIFY turnsChanged)
    Q_PROPERTY(kestrin::Store* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(int contextChars READ contextChars CONSTANT)
    Q_PROPERTY(int perNoteChars READ perNoteChars CONSTANT)

public:
    // The retrieval step: question, previous questions, visible notes, the
    // index, a progress handler (main thread). Replaceable for tests.
    using Retrieve = std::function<QCoro::Task<Retrieval>(QString question, QStringList previous, QList<Note> notes,
                                                          std::shared_ptr<NotesDB> db,
                                                          std::function<void(const RetrievalProgress&)> progress)>;
    // Asks the user for Reminders access before a reminder card is applied;
    // the answer does not matter, the reminders store is reloaded either way.
    using AskRemindersAccess = std::function<QCoro::Task<bool>()>;

    // `store` is the store the QML entry points use; C++ callers may pass one
    // to each call instead.
    explicit ChatModel(Store* store = nullptr, QObject* parent = nullptr);
    ~ChatModel() override;

    // The conversation every new model starts with: empty, unless the
    // screenshot mode wrote one. Main thread only.
    static QList<ChatTurn>& seedTurns();

    // --- state ---------------------------------------------------------------
    const QList<ChatTurn>& turns() const { return turns_; }
    bool busy() const { return busy_; }
    quint64 generation() const { return generation_; }
    ChatTurnList* turnList() const { return list_; }
    int turnCount() const { return int(turns_.size()); }
    Store* store() const { return store_; }
    void setStore(Store* store);
    static constexpr int contextChars() { return 450000; }
    static constexpr int perNoteChars() { return 15000; }

    // --- the run of a question ------------------------------------------------
    // Starts the run of `question` (used as given) unless one is running.
    void ask(const QString& question, Store& store);
    Q_INVOKABLE void ask(const QString& question);
    // Ends the running question; what it wrote stays.
    Q_INVOKABLE void stop();
    // Ends the running question and empties the conversation.
    Q_INVOKABLE void reset();
    // True while `generation` is current and the turn at `index` has `turnId`.
    bool isCurrentRun(quint64 generation, qsizetype index, const QUuid& turnId) const;

    // --- readings of an answer --------------------------------------------------
    // (title, body) of a note that holds the answer turn `turnId` (the first
    // turn's place when it is gone) with its question and cited sources.
    std::pair<QString, QString> answerNote(const QUuid& turnId) const;
    // {title, body}.
    Q_INVOKABLE QVariantMap answerNoteFor(const QString& turnId) const;
    // The sources (note ids) of the latest answer turn that has any; nothing
    // when no answer has sources.
    std::optional<QStringList> latestAnswerSources() const;

    // --- proposal cards ---------------------------------------------------------
    // Carries out the proposal; its state tells the outcome.
    QCoro::Task<> apply(QUuid turnId, QUuid proposalId, Store& store);
    // Writes the note's previous version back.
    QCoro::Task<> undo(QUuid turnId, QUuid proposalId, Store& store);
    void dismiss(const QUuid& turnId, const QUuid& proposalId);
    // The same for views, with the model's store; tasks are neither kept nor
    // cancelled.
    Q_INVOKABLE void startApply(const QString& turnId, const QString& proposalId);
    Q_INVOKABLE void startUndo(const QString& turnId, const QString& proposalId);
    Q_INVOKABLE void dismiss(const QString& turnId, const QString& proposalId);
    // True while an undo of that proposal runs (a second click is ignored).
    bool undoRunning(const QUuid& proposalId) const { return undoing_.contains(proposalId); }

    // --- seams ----------------------------------------------------------------
    void setRetrieve(Retrieve retrieve) { retrieve_ = std::move(retrieve); }
    void setAskRemindersAccess(AskRemindersAccess ask) { askRemindersAccess_ = std::move(ask); }

Q_SIGNALS:
    void busyChanged();
    // Any turn was added, removed or changed.
    void turnsChanged();
    void storeChanged();

private:
    struct Run;

    QCoro::Task<> runQuestion(QString question, QPointer<Store> store, quint64 generation);
    QCoro::Task<> waitForFirstIndex(std::shared_ptr<Run> run, QPointer<Store> store);
    QCoro::Task<> streamAnswer(std::shared_ptr<Run> run, QList<ChatMessage> messages, QPointer<Store> store);
    void applyProgress(const std::shared_ptr<Run>& run, const RetrievalProgress& event);
    // Changes the run's answer turn when the run is current; false when stale.
    bool writeAnswer(const Run& run, const std::function<void(ChatTurn&)>& change);
    void endRun(const Run& run);
    void setBusy(bool busy);
    void appendTurn(const ChatTurn& turn);

    // Finds the proposal now and changes it; false when its turn or it is gone.
    bool changeProposal(const QUuid& turnId, const QUuid& proposalId, const std::function<void(Proposal&)>& change);
    std::optional<Proposal> findProposal(const QUuid& turnId, const QUuid& proposalId) const;
    // What a successful apply did: the card's message, and the note it made.
    struct Outcome {
        QString message;
        std::optional<Note> created;
    };
    QCoro::Task<Outcome> carryOut(Proposal proposal, QPointer<Store> store);
    QCoro::Task<Outcome> createNote(Proposal proposal, QPointer<Store> store);
    QCoro::Task<Outcome> addReminder(Proposal proposal);

    QList<ChatTurn> turns_;
    bool busy_ = false;
    quint64 generation_ = 0;
    std::shared_ptr<Run> run_; // the current run's cancel handle
    QPointer<Store> store_;
    ChatTurnList* list_;
    Retrieve retrieve_;
    AskRemindersAccess askRemindersAccess_;
    QList<QUuid> undoing_;
};

} // namespace kestrin
