/*
 * Moves a draft from rough input to a stored note: prepare() or a button starts a coroutine, which
 * fills title, body and rough text through the setters and switches to step 1. The paths that
 * produce a draft end in suggest(), which finds folders and related notes; save() or addToNote()
 * then writes to the store. Tasks take a QPointer to the model at their start and test it after
 * awaiting, since the sheet may be gone by then. The flags working_ and saving_ drive the buttons,
 * and tidyRuns_ lets a newer choice outdate a running tidy.
 */
#include "app/newnote/NewNoteSheetModel.h"

#include "notes/FolderInfo.h"
#include "notes/store/Store.h"
#include "ask/WritingPrompts.h"
#include "capture/AudioService.h"
#include "capture/CaptureLog.h"
#include "capture/CaptureNote.h"
#include "capture/NewNoteTasks.h"
#include "capture/VoiceRecorder.h"
#include "update/Usage.h"
#include "app/controls/RowList.h"
#include "app/shell/WindowState.h"

#include <QDebug>
#include <QTimer>
#include <QVariantMap>

#include <exception>

namespace kestrin {

namespace {

// What a capture leaves in the editor: its text, else its address, else nothing.
QString roughTextOf(const CaptureInput& captured)
{
    if (!captured.text.isEmpty())
        return captured.text;
    if (captured.url)
        return captured.url->toString(QUrl::FullyEncoded);
    // A capture with only a picture ends here; the empty text is what makes noteFromCapture()
    // offer a retry.
    return {};
}

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }

} // namespace

NewNoteSheetModel::NewNoteSheetModel(QObject* parent) : NewNoteSheetModel(AudioService::shared(), parent) {}

NewNoteSheetModel::NewNoteSheetModel(AudioService& audio, QObject* parent)
    : QObject(parent), recorder_(std::make_unique<VoiceRecorder>(audio)),
      folders_(new RowList({"id", "name", "count", "label"}, this)),
      relatedRows_(new RowList({"id", "title", "folder"}, this))
{
    connectRecorder();
}

NewNoteSheetModel::~NewNoteSheetModel()
{
    // No recording outlives its sheet.
    recorder_->disconnect(this);
    // Comes after the disconnect, so a signal sent during clean-up cannot reach a model that is
    // being destroyed.
    recorder_->cleanUp();
}

void NewNoteSheetModel::connectRecorder()
{
    connect(recorder_.get(), &VoiceRecorder::recordingChanged, this, &NewNoteSheetModel::onRecordingChanged);
    connect(recorder_.get(), &VoiceRecorder::secondsChanged, this, &NewNoteSheetModel::elapsedChanged);
}

// --- inputs --------------------------------------------------------------------

Store* NewNoteSheetModel::store() const { return store_; }

void NewNoteSheetModel::setStore(Store* store)
{
    if (store_ == store)
        return;
    if (store_)
        store_->disconnect(this);
    store_ = store;
    if (store_)
        connect(store_, &Store::notesChanged, this, [this] {
            // The rows are rebuilt before folderIdChanged goes out, because that signal also
            // announces folderIndex: a new folder listed above the chosen one moves it from row 2
            // to row 3 although its id stays the same.
            refreshFolders();
            Q_EMIT folderIdChanged();
        });
    Q_EMIT storeChanged();
    refreshFolders();
    Q_EMIT folderIdChanged();
}

void NewNoteSheetModel::setSeed(const QString& seed)
{
    if (seed_ == seed)
        return;
    seed_ = seed;
    Q_EMIT inputsChanged();
}

void NewNoteSheetModel::setStartRecording(bool on)
{
    if (startRecording_ == on)
        return;
    startRecording_ = on;
    Q_EMIT inputsChanged();
}

void NewNoteSheetModel::setAutoOrganize(bool on)
{
    if (autoOrganize_ == on)
        return;
    autoOrganize_ = on;
    Q_EMIT inputsChanged();
}

void NewNoteSheetModel::setCaptured(const std::optional<CaptureInput>& captured)
{
    captured_ = captured;
    Q_EMIT inputsChanged();
}

void NewNoteSheetModel::setPrefill(const std::optional<std::pair<QString, QString>>& prefill)
{
    prefill_ = prefill;
    Q_EMIT inputsChanged();
}

void NewNoteSheetModel::setPrefill(const QString& title, const QString& body)
{
    setPrefill(std::make_pair(title, body));
}

void NewNoteSheetModel::loadRequest(WindowState* window)
{
    if (!window || !window->noteRequest())
        return;
    const WindowState::NoteRequest& request = *window->noteRequest();
    // All four inputs are replaced, so a request without a capture or prefill clears an earlier
    // one; seed_ and autoOrganize_ keep their values.
    startRecording_ = request.dictate;
    prefill_ = request.prefill;
    captured_ = request.captured;
    captureProblem_ = request.problem;
    Q_EMIT inputsChanged();
}

QString NewNoteSheetModel::captureSummary() const { return captured_ ? captured_->summary() : QString(); }

bool NewNoteSheetModel::hasCapturePicture() const
{
    return captured_ && captured_->image && !captured_->image->data.isEmpty();
}

QUrl NewNoteSheetModel::capturePicture() const
{
    if (!hasCapturePicture())
        return {};
    // The image reader recognises the picture by its bytes, whatever the type says.
    return QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(captured_->image->data.toBase64()));
}

// --- state ---------------------------------------------------------------------

void NewNoteSheetModel::setStep(int step)
{
    step = step == 0 ? 0 : 1;
    if (step_ == step)
        return;
    step_ = step;
    Q_EMIT stepChanged();
}

QString NewNoteSheetModel::heading() const { return QStringLiteral("New note"); }

void NewNoteSheetModel::setStage(const QString& stage)
{
    if (stage_ == stage)
        return;
    stage_ = stage;
    Q_EMIT stageChanged();
}

void NewNoteSheetModel::setRaw(const QString& raw)
{
    if (raw_ == raw)
        return;
    raw_ = raw;
    Q_EMIT rawChanged();
    // canWriteMyself and canOrganize are computed from raw_, so their bindings need this signal
    // too.
    Q_EMIT canActChanged();
}

void NewNoteSheetModel::setTitle(const QString& title)
{
    if (title_ == title)
        return;
    title_ = title;
    Q_EMIT titleChanged();
    Q_EMIT canActChanged();
}

void NewNoteSheetModel::setText(const QString& text)
{
    if (text_ == text)
        return;
    text_ = text;
    Q_EMIT textChanged();
    Q_EMIT canActChanged();
}

void NewNoteSheetModel::setTranscript(const QString& transcript)
{
    if (transcript_ == transcript)
        return;
    transcript_ = transcript;
    Q_EMIT transcriptChanged();
}

void NewNoteSheetModel::setFolderId(const QString& id)
{
    if (folderId_ == id)
        return;
    folderId_ = id;
    Q_EMIT folderIdChanged();
    Q_EMIT suggestionsChanged(); // which chip is highlighted
    Q_EMIT canActChanged();
}

void NewNoteSheetModel::refreshFolders()
{
    QVariantList out;
    if (store_)
        for (const FolderInfo& f : FolderInfo::list(store_->notes()))
            out.append(QVariantMap{{QStringLiteral("id"), f.id},
                                   {QStringLiteral("name"), f.name},
                                   {QStringLiteral("count"), f.count},
                                   {QStringLiteral("label"), NewNoteTasks::pickerLabel(f)}});
    folders_->setRows(std::move(out));
}

int NewNoteSheetModel::folderIndex() const
{
    if (!store_ || folderId_.isEmpty())
        return -1;
    // Taken from a fresh FolderInfo::list, the call that also fills the picker's rows, so the
    // index matches them once refreshFolders() has run. An id the store no longer lists gives -1.
    const QList<FolderInfo> all = FolderInfo::list(store_->notes());
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].id == folderId_)
            return int(i);
    return -1;
}

void NewNoteSheetModel::setFolderIndex(int index)
{
    if (!store_)
        return;
    const QList<FolderInfo> all = FolderInfo::list(store_->notes());
    if (index >= 0 && index < all.size())
        setFolderId(all[index].id);
}

QVariantList NewNoteSheetModel::suggestions() const
{
    // Built anew on each read, since "chosen" depends on folderId_; that is why setFolderId()
    // emits suggestionsChanged.
    QVariantList out;
    for (const Zid::FolderScore& s : suggestions_)
        out.append(QVariantMap{{QStringLiteral("folderId"), s.folder.id},
                               {QStringLiteral("name"), s.folder.name},
                               {QStringLiteral("probability"), s.probability},
                               {QStringLiteral("percent"), NewNoteTasks::percent(s.probability)},
                               {QStringLiteral("label"), NewNoteTasks::chipLabel(s)},
                               {QStringLiteral("chosen"), s.folder.id == folderId_}});
    return out;
}

void NewNoteSheetModel::setSuggestions(const QList<Zid::FolderScore>& suggestions)
{
    suggestions_ = suggestions;
    Q_EMIT suggestionsChanged();
}

void NewNoteSheetModel::setRelated(const QList<Note>& related)
{
    related_ = related;
    QVariantList rows;
    for (const Note& n : related_)
        rows.append(QVariantMap{
            {QStringLiteral("id"), n.id}, {QStringLiteral("title"), n.title}, {QStringLiteral("folder"), n.folder}});
    relatedRows_->setRows(std::move(rows));
}

// A flag, not a count: in organizeTask() the nested suggest() already clears it, and the later
// setWorking(false) finds nothing to change.
void NewNoteSheetModel::setWorking(bool on)
{
    if (working_ == on)
        return;
    working_ = on;
    Q_EMIT workingChanged();
    Q_EMIT canActChanged();
}

void NewNoteSheetModel::setSaving(bool on)
{
    if (saving_ == on)
        return;
    saving_ = on;
    Q_EMIT savingChanged();
    Q_EMIT canActChanged();
}

void NewNoteSheetModel::setError(const std::optional<QString>& error)
{
    if (error_ == error)
        return;
    error_ = error;
    Q_EMIT errorChanged();
}

bool NewNoteSheetModel::recording() const { return recorder_->recording(); }

QString NewNoteSheetModel::elapsed() const { return NewNoteTasks::elapsedText(recorder_->seconds()); }

bool NewNoteSheetModel::canWriteMyself() const { return !isBlank(raw_); }

bool NewNoteSheetModel::canOrganize() const { return !working_ && (!isBlank(raw_) || captureToRetry_); }

// Title and text are joined before the test, so one non-blank part is enough: a title with an
// empty body can be saved, a title of spaces over an empty body cannot.
bool NewNoteSheetModel::canSave() const { return !saving_ && !folderId_.isEmpty() && !isBlank(title_ + text_); }

void NewNoteSheetModel::countNote()
{
    if (counted_)
        return;
    counted_ = true;
    Usage::count(Usage::Event::note);
    Q_EMIT countedChanged();
}

// --- opening and the model's tasks -------------------------------------------------

void NewNoteSheetModel::prepare()
{
    // Only empty fields are filled, so when the sheet is shown again, text already typed and a
    // folder already chosen survive.
    if (raw_.isEmpty())
        setRaw(seed_);
    if (folderId_.isEmpty() && store_)
        setFolderId(NewNoteTasks::defaultFolderId(FolderInfo::list(store_->notes())));
    // The tasks begin once the sheet is set up; none is kept or cancelled.
    if (startRecording_)
        QTimer::singleShot(0, this, [this] { beginDictationTask(); });
    // Tested before the prefill below sets raw_, so on first opening a prefill alone does not
    // start a tidy.
    if (autoOrganize_ && !raw_.isEmpty())
        QTimer::singleShot(0, this, [this] { organizeTask(); });
    if (captureProblem_)
        setError(captureProblem_);
    if (captured_) {
        qInfo().noquote() << QStringLiteral("new-note sheet opened with a capture: ") + captured_->summary();
        // The timer holds a copy of the capture, so a later setCaptured() or loadRequest() cannot
        // change what is sent. With this as its context, the call is dropped if the model is
        // destroyed first.
        QTimer::singleShot(0, this, [this, captured = *captured_] { noteFromCapture(captured); });
    } else if (!prefill_ && seed_.isEmpty() && !startRecording_) {
        qInfo().noquote() << QStringLiteral("new-note sheet opened empty");
    }
    // Only from step 0: once the review step is open, another prepare() must not overwrite the
    // user's edits with the prefill.
    if (prefill_ && step_ == 0) {
        setTitle(prefill_->first);
        setText(prefill_->second);
        setRaw(prefill_->second);
        setStep(1);
        QTimer::singleShot(
            0, this, [this, joined = prefill_->first + QLatin1Char('\n') + prefill_->second] { suggest(joined); });
    }
}

// Has a draft written from the capture and opens it on the review step; a failure leaves the step
// unchanged and shows the message and the rough text. The capture is taken by value, because
// organize() passes *captured_ and that may be replaced while the request runs.
QCoro::Task<> NewNoteSheetModel::noteFromCapture(CaptureInput captured)
{
    QPointer<NewNoteSheetModel> self(this);
    setError(std::nullopt);
    captureToRetry_ = false;
    Q_EMIT canActChanged();
    setStage(NewNoteTasks::capturingStage(captured.summary()));
    WritingPrompts::Draft note;
    try {
        QCoro::Task<WritingPrompts::Draft> writing = organizeCapture(captured, pageReach_);
        note = co_await writing;
    } catch (const std::exception& e) {
        const QString message = describe(e);
        captureLog(QStringLiteral("AI failed: ") + message);
        if (!self)
            co_return;
        setError(message);
        setRaw(roughTextOf(captured));
        // A picture leaves nothing to edit: "Organize with AI" sends it again.
        captureToRetry_ = isBlank(raw_);
        // setRaw() is silent when the text was already blank, yet captureToRetry_ may just have
        // turned canOrganize on, so the buttons are told here.
        Q_EMIT canActChanged();
        setStage(QString());
        co_return;
    }
    captureLog(QStringLiteral("AI wrote: ") + note.title);
    if (!self)
        co_return;
    setTitle(note.title);
    setText(note.body);
    setRaw(roughTextOf(captured));
    setStep(1);
    countNote();
    QCoro::Task<> suggesting = suggest(note.title + QLatin1Char('\n') + note.body);
    co_await suggesting;
    if (self)
        setStage(QString());
}

void NewNoteSheetModel::organize()
{
    // The button is disabled while a request runs; a second press changes nothing.
    if (working_)
        return;
    // Typed text wins: after a failed picture capture, a user who has written something gets that
    // text tidied, and the capture is sent again only while the editor is blank.
    if (isBlank(raw_) && captureToRetry_ && captured_)
        noteFromCapture(*captured_);
    else
        organizeTask();
}

// Tidies raw_ into title and body, then waits for the suggestions. Each run takes a number: if
// this is run 5 and writeMyself() raises tidyRuns_ to 6, the answer or failure of run 5 is dropped
// and the user's own text stays.
QCoro::Task<> NewNoteSheetModel::organizeTask()
{
    QPointer<NewNoteSheetModel> self(this);
    setWorking(true);
    setError(std::nullopt);
    const quint64 run = ++tidyRuns_;
    const QString rough = raw_;
    WritingPrompts::Draft note;
    try {
        QCoro::Task<WritingPrompts::Draft> tidying = WritingPrompts::tidyCapture(rough);
        note = co_await tidying;
    } catch (const std::exception& e) {
        // Given up for "Write it myself" meanwhile: its failure is no news.
        if (self && run == tidyRuns_) {
            setError(describe(e));
            setWorking(false);
        }
        co_return;
    }
    // A dropped run also leaves working_ alone, since it now belongs to the step that replaced it.
    if (!self || run != tidyRuns_)
        co_return;
    setTitle(note.title);
    setText(note.body);
    setStep(1);
    countNote();
    // Folders and related notes are looked up for the tidied text.
    QCoro::Task<> suggesting = suggest(text_);
    co_await suggesting;
    if (self)
        setWorking(false);
}

void NewNoteSheetModel::writeMyself()
{
    // The person chose their own text: a failed or running tidy no longer speaks.
    ++tidyRuns_;
    setError(std::nullopt);
    setTitle(QString());
    setText(raw_);
    setStep(1);
    // The returned task is not awaited. A QCoro task starts at once and runs on after its handle
    // is dropped, so the lookups continue while the review step is already open.
    suggest(raw_);
}

// Looks up folders and similar notes for the text and applies both together. It sets working_ at
// its start and clears it at its end, so writeMyself() need not. The text is taken by value
// because the coroutine can outlive the caller's string.
QCoro::Task<> NewNoteSheetModel::suggest(QString text)
{
    QPointer<NewNoteSheetModel> self(this);
    setWorking(true);
    QList<Zid::FolderScore> folders;
    QList<Candidate> candidates;
    if (QPointer<Store> store = store_) {
        // Both lookups run at once; each one's result is applied when both are in.
        QCoro::Task<QList<Zid::FolderScore>> proposing = NewNoteTasks::folderSuggestions(text, store->notes());
        QCoro::Task<QList<Candidate>> relating = store->relatedNotes(text, NewNoteTasks::kRelatedAsked);
        folders = co_await proposing;
        try {
            candidates = co_await relating;
        } catch (const std::exception& e) {
            qWarning().noquote() << "related notes for a new note:" << describe(e);
        }
    }
    if (!self)
        co_return;
    setSuggestions(folders);
    setRelated(NewNoteTasks::pickRelated(candidates));
    // The first proposal replaces the current choice, including the default from prepare(); with
    // no proposals that choice stays.
    if (!suggestions_.isEmpty())
        setFolderId(suggestions_.first().folder.id);
    setWorking(false);
}

// --- dictation -------------------------------------------------------------------

void NewNoteSheetModel::onRecordingChanged()
{
    const bool now = recorder_->recording();
    // Keeps the previous state, so only a change from recording to stopped counts as a stop; a
    // repeated signal does not finish the dictation twice.
    const bool was = std::exchange(wasRecording_, now);
    Q_EMIT recordingChanged();
    // A stop the recorder made itself (its time limit) is finished here; the
    // panel's button finishes its own. Queued: the recorder is still inside
    // its own stop while it tells us.
    if (was && !now && recorder_->didAutoStop())
        QTimer::singleShot(0, this, [this] { finishDictation(); });
}

QCoro::Task<> NewNoteSheetModel::beginDictationTask()
{
    QPointer<NewNoteSheetModel> self(this);
    setError(std::nullopt);
    try {
        QCoro::Task<> starting = recorder_->start();
        co_await starting;
    } catch (const std::exception& e) {
        if (self)
            setError(describe(e));
    }
}

// Works in stages: voiceNote() gives transcript and draft, the store's related notes supply
// reference lines, fixNames() corrects the draft with them, and suggest() finishes. A failed
// voiceNote() ends the task with an error; a failed related lookup or name fix does not.
QCoro::Task<> NewNoteSheetModel::finishDictation()
{
    QPointer<NewNoteSheetModel> self(this);
    // Stopping reads the recording and deletes its file, before anything is sent.
    const std::optional<QByteArray> recording = recorder_->stop();
    if (!recording)
        co_return;
    if (recording->size() < NewNoteTasks::kShortestRecording) {
        setError(NewNoteTasks::tooShortMessage());
        co_return;
    }
    setError(std::nullopt);
    setStage(NewNoteTasks::transcribingStage());
    WritingPrompts::VoiceDraft note;
    try {
        QCoro::Task<WritingPrompts::VoiceDraft> hearing =
            WritingPrompts::voiceNote(*recording, QString::fromLatin1(NewNoteTasks::kAudioFormat));
        note = co_await hearing;
    } catch (const std::exception& e) {
        if (self) {
            setError(describe(e));
            setStage(QString());
        }
        co_return;
    }
    if (!self)
        co_return;
    if (!note.transcript.isEmpty()) {
        setStage(NewNoteTasks::checkingNamesStage());
        // Stays empty without a store or when the lookup fails; fixNames() is still asked, with no
        // reference lines.
        QStringList lines;
        if (QPointer<Store> store = store_) {
            try {
                QCoro::Task<QList<Candidate>> relating = store->relatedNotes(note.transcript, NewNoteTasks::kNameNotes);
                const QList<Candidate> found = co_await relating;
                for (const Candidate& c : found)
                    lines.append(NewNoteTasks::referenceLine(c.note));
            } catch (const std::exception& e) {
                qWarning().noquote() << "notes for the name check:" << describe(e);
            }
        }
        try {
            QCoro::Task<WritingPrompts::VoiceDraft> fixing = WritingPrompts::fixNames(note, lines);
            // Assigned only when fixNames() succeeds, so a throw leaves the draft from voiceNote()
            // whole.
            note = co_await fixing;
        } catch (const std::exception&) {
            // The dictation's own result stands.
        }
        if (!self)
            co_return;
    }
    setTitle(note.title);
    setText(note.body);
    setTranscript(note.transcript);
    // The transcript becomes the rough text, so after "Back" the organize button tidies the spoken
    // words.
    setRaw(note.transcript);
    setStep(1);
    countNote();
    QCoro::Task<> suggesting = suggest(note.transcript.isEmpty() ? note.body : note.transcript);
    co_await suggesting;
    if (self)
        setStage(QString());
}

void NewNoteSheetModel::cancelRecording() { recorder_->stop(); }

void NewNoteSheetModel::discardRecording()
{
    if (recorder_->recording())
        recorder_->stop();
    // Runs even when nothing is being recorded, to cover a recording that has already ended.
    recorder_->cleanUp();
}

void NewNoteSheetModel::addTranscript() { setText(NewNoteTasks::withTranscript(text_, transcript_)); }

// --- saving ------------------------------------------------------------------------

void NewNoteSheetModel::save()
{
    // saveTask() does not check canSave() itself, so a direct caller must. A second press does
    // nothing: the task starts at once and has set saving_ before the first call returns.
    if (canSave())
        saveTask();
}

QCoro::Task<> NewNoteSheetModel::saveTask()
{
    QPointer<NewNoteSheetModel> self(this);
    QPointer<Store> store = store_;
    if (!store)
        co_return;
    setSaving(true);
    setError(std::nullopt);
    try {
        QCoro::Task<Note> creating = store->create(title_, text_, folderId_);
        const Note made = co_await creating;
        // The note is already stored at this point; with the sheet gone only the signals are
        // skipped.
        if (!self)
            co_return;
        Q_EMIT created(made.id);
        Q_EMIT closeRequested();
    } catch (const std::exception& e) {
        // The sheet stays open with everything typed, and says why.
        if (self)
            setError(describe(e));
    }
    // Tested once more, because a closeRequested handler may have deleted the sheet.
    if (self)
        setSaving(false);
}

void NewNoteSheetModel::addToNote(const QString& noteId)
{
    if (saving_)
        return;
    // The store's current copy is preferred; the one kept from the related lookup serves when the
    // store has none. An id found in neither does nothing.
    std::optional<Note> note = store_ ? store_->note(noteId) : std::nullopt;
    if (!note)
        for (const Note& n : related_)
            if (n.id == noteId)
                note = n;
    if (note)
        addToNoteTask(*note);
}

// Appends title and text to an existing note, so neither folderId_ nor canSave() plays a part. The
// note is taken by value and lives in the coroutine while the store works; created then carries
// that note's id.
QCoro::Task<> NewNoteSheetModel::addToNoteTask(Note note)
{
    QPointer<NewNoteSheetModel> self(this);
    QPointer<Store> store = store_;
    if (!store)
        co_return;
    setSaving(true);
    setError(std::nullopt);
    try {
        QCoro::Task<void> appending = store->append(NewNoteTasks::addition(title_, text_), note);
        co_await appending;
        if (!self)
            co_return;
        Q_EMIT created(note.id);
        Q_EMIT closeRequested();
    } catch (const std::exception& e) {
        if (self)
            setError(describe(e));
    }
    if (self)
        setSaving(false);
}

} // namespace kestrin
