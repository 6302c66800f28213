// The new-note sheet's state and actions: a note made from typed or pasted
// text, a capture, a dictation or a finished title and body, carried from the
// writing step (step 0) through the model's tasks to the review step (step 1),
// where the user picks a folder, sees related notes and saves the note or adds
// it to one of them. The views only lay this out and call its actions.
//
// One model per shown sheet: its inputs are set before prepare() runs, and its
// tasks run to their end even when the sheet closes (their results then
// change nothing anyone sees). Every model request goes out through the secret
// vault and comes back with the secrets restored before it reaches the draft.
//
//   NewNoteSheetModel sheet;
//   sheet.setStore(&store);
//   sheet.setCaptured(capture);   // or setSeed / setPrefill / setStartRecording
//   sheet.prepare();              // starts the capture's note at once
#pragma once

#include "notes/Note.h"
#include "notes/web/WebPage.h"
#include "models/Zid.h"
#include "capture/CaptureInput.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

namespace kestrin {

class AudioService;
class RowList;
class Store;
class VoiceRecorder;
class WindowState;

class NewNoteSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("notes/store/Store.h")
    Q_MOC_INCLUDE("capture/VoiceRecorder.h")
    Q_MOC_INCLUDE("app/shell/WindowState.h")
    Q_MOC_INCLUDE("app/controls/RowList.h")

    // --- inputs, set before prepare() -------------------------------------
    Q_PROPERTY(kestrin::Store* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString seed READ seed WRITE setSeed NOTIFY inputsChanged)
    Q_PROPERTY(bool startRecording READ startRecording WRITE setStartRecording NOTIFY inputsChanged)
    Q_PROPERTY(bool autoOrganize READ autoOrganize WRITE setAutoOrganize NOTIFY inputsChanged)
    // The capture the note is made from (set from C++ or by loadRequest).
    Q_PROPERTY(bool hasCapture READ hasCapture NOTIFY inputsChanged)
    Q_PROPERTY(QString captureSummary READ captureSummary NOTIFY inputsChanged)
    // The captured picture as a data address for an Image; empty without one.
    Q_PROPERTY(QUrl capturePicture READ capturePicture NOTIFY inputsChanged)
    Q_PROPERTY(bool hasCapturePicture READ hasCapturePicture NOTIFY inputsChanged)

    // --- the sheet's state -------------------------------------------------
    // 0 the writing step, 1 the review step ("Back" sets 0).
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
    // "New note", on either step.
    Q_PROPERTY(QString heading READ heading NOTIFY stepChanged)
    // Progress text; while set (and not recording) the writing step shows it.
    Q_PROPERTY(QString stage READ stage NOTIFY stageChanged)
    // The rough text of the writing step's editor.
    Q_PROPERTY(QString raw READ raw WRITE setRaw NOTIFY rawChanged)
    // The note's title and body on the review step.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The word-for-word transcript of the last dictation; empty otherwise.
    Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
    // The chosen folder's id; empty when none is chosen.
    Q_PROPERTY(QString folderId READ folderId WRITE setFolderId NOTIFY folderIdChanged)
    // The picker's entries, every folder of the store by name:
    // {id, name, count, label: "Name  (12)"}.
    Q_PROPERTY(kestrin::RowList* folders READ folders CONSTANT)
    // The chosen folder's row in `folders`; -1 when none. Writing it chooses.
    Q_PROPERTY(int folderIndex READ folderIndex WRITE setFolderIndex NOTIFY folderIdChanged)
    // The proposed folders, best first, at most three:
    // {folderId, name, probability, percent, label: "Name 13%", chosen}.
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY suggestionsChanged)
    // Up to three notes like the new one: {id, title, folder}.
    Q_PROPERTY(kestrin::RowList* related READ related CONSTANT)
    // A request of the sheet's own runs (organizing, the folder and related lookups).
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    // A save or an addition runs.
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    // The message under the sheet's content; empty for none.
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    // The sheet has counted its one made note.
    Q_PROPERTY(bool counted READ counted NOTIFY countedChanged)

    // --- dictation -----------------------------------------------------------
    // The recorder (level and seconds for the recording panel).
    Q_PROPERTY(kestrin::VoiceRecorder* recorder READ recorder CONSTANT)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    // The recording's length as "m:ss".
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY elapsedChanged)

    // --- what the buttons may do ---------------------------------------------
    // "Write it myself": the rough text holds more than white space.
    Q_PROPERTY(bool canWriteMyself READ canWriteMyself NOTIFY canActChanged)
    // "Organize with AI": as above, and no request of the sheet runs; also a
    // capture whose request failed and left no text (a picture) may be tried again.
    Q_PROPERTY(bool canOrganize READ canOrganize NOTIFY canActChanged)
    // "Save": not saving, a folder chosen, title and text not both blank.
    Q_PROPERTY(bool canSave READ canSave NOTIFY canActChanged)
    // "Add to this note": not saving.
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canActChanged)

public:
    explicit NewNoteSheetModel(QObject* parent = nullptr);
    // Dictating through `audio` (tests).
    explicit NewNoteSheetModel(AudioService& audio, QObject* parent = nullptr);
    ~NewNoteSheetModel() override;

    // --- inputs ----------------------------------------------------------------
    Store* store() const;
    void setStore(Store* store);
    QString seed() const { return seed_; }
    void setSeed(const QString& seed);
    bool startRecording() const { return startRecording_; }
    void setStartRecording(bool on);
    bool autoOrganize() const { return autoOrganize_; }
    void setAutoOrganize(bool on);
    const std::optional<CaptureInput>& captured() const { return captured_; }
    void setCaptured(const std::optional<CaptureInput>& captured);
    const std::optional<std::pair<QString, QString>>& prefill() const { return prefill_; }
    void setPrefill(const std::optional<std::pair<QString, QString>>& prefill);
    // A finished note to review (title, body).
    Q_INVOKABLE void setPrefill(const QString& title, const QString& body);
    // Takes the window's open new-note request (dictation, prefill, capture)
    // as this sheet's inputs.
    Q_INVOKABLE void loadRequest(kestrin::WindowState* window);
    // Where a capture's linked page may be read from (tests bring their
    // loopback server within reach).
    void setPageReach(WebPage::Reach reach) { pageReach_ = std::move(reach); }

    bool hasCapture() const { return captured_.has_value(); }
    QString captureSummary() const;
    QUrl capturePicture() const;
    bool hasCapturePicture() const;

    // --- state ---------------------------------------------------------------
    int step() const { return step_; }
    void setStep(int step);
    QString heading() const;
    QString stage() const { return stage_; }
    QString raw() const { return raw_; }
    void setRaw(const QString& raw);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QString text() const { return text_; }
    void setText(const QString& text);
    QString transcript() const { return transcript_; }
    QString folderId() const { return folderId_; }
    void setFolderId(const QString& id);
    RowList* folders() const { return folders_; }
    int folderIndex() const;
    void setFolderIndex(int index);
    const QList<Zid::FolderScore>& suggestionList() const { return suggestions_; }
    QVariantList suggestions() const;
    const QList<Note>& relatedNotes() const { return related_; }
    RowList* related() const { return relatedRows_; }
    bool working() const { return working_; }
    bool saving() const { return saving_; }
    const std::optional<QString>& error() const { return error_; }
    QString errorText() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    bool counted() const { return counted_; }

    VoiceRecorder* recorder() const { return recorder_.get(); }
    bool recording() const;
    QString elapsed() const;

    bool canWriteMyself() const;
    bool canOrganize() const;
    bool canSave() const;
    bool canAdd() const { return !saving_; }

    // --- actions ---------------------------------------------------------------
    // Runs each time the sheet comes on screen: the rough text from the seed,
    // the default folder, and the tasks the inputs ask for.
    Q_INVOKABLE void prepare();
    // "Organize with AI": the model tidies the rough text into a note.
    Q_INVOKABLE void organize();
    // "Write it myself": the rough text becomes the body as it is.
    Q_INVOKABLE void writeMyself();
    // "Dictate".
    Q_INVOKABLE void beginDictation() { beginDictationTask(); }
    // "Stop & make note": ends the recording and has the model write the note.
    Q_INVOKABLE void stopAndTranscribe() { finishDictation(); }
    // The recording panel's "Cancel": the recording is dropped, nothing is sent.
    Q_INVOKABLE void cancelRecording();
    // The sheet closes: the recorder stops and any recording is deleted.
    Q_INVOKABLE void discardRecording();
    // "Back": to the writing step, everything else kept.
    Q_INVOKABLE void back() { setStep(0); }
    // A picker entry or a proposal chip.
    Q_INVOKABLE void chooseFolder(const QString& id) { setFolderId(id); }
    // "Add transcript to the end of the note".
    Q_INVOKABLE void addTranscript();
    // Saving the sheet: a new note in the chosen folder.
    Q_INVOKABLE void save();
    // "Add to this note" on a related note's card.
    Q_INVOKABLE void addToNote(const QString& noteId);

    // The tasks themselves, awaitable (tests, snapshot mode).
    QCoro::Task<> noteFromCapture(CaptureInput captured);
    QCoro::Task<> organizeTask();
    QCoro::Task<> suggest(QString text);
    QCoro::Task<> beginDictationTask();
    QCoro::Task<> finishDictation();
    QCoro::Task<> saveTask();
    QCoro::Task<> addToNoteTask(Note note);

Q_SIGNALS:
    void storeChanged();
    void inputsChanged();
    void stepChanged();
    void stageChanged();
    void rawChanged();
    void titleChanged();
    void textChanged();
    void transcriptChanged();
    void folderIdChanged();
    void suggestionsChanged();
    void workingChanged();
    void savingChanged();
    void errorChanged();
    void countedChanged();
    void recordingChanged();
    void elapsedChanged();
    void canActChanged();
    // A note was made (or added to): its id. Emitted once, before closeRequested.
    void created(const QString& noteId);
    // The sheet should close (after a save or an addition).
    void closeRequested();

private:
    void connectRecorder();
    void onRecordingChanged();
    void setStage(const QString& stage);
    void setTranscript(const QString& transcript);
    void setWorking(bool on);
    void setSaving(bool on);
    void setError(const std::optional<QString>& error);
    void setSuggestions(const QList<Zid::FolderScore>& suggestions);
    void setRelated(const QList<Note>& related);
    void refreshFolders();
    void countNote();

    QPointer<Store> store_;
    std::unique_ptr<VoiceRecorder> recorder_;
    bool wasRecording_ = false;

    QString seed_;
    bool startRecording_ = false;
    bool autoOrganize_ = false;
    std::optional<std::pair<QString, QString>> prefill_;
    std::optional<CaptureInput> captured_;
    std::optional<QString> captureProblem_; // shown as the error when the sheet opens
    bool captureToRetry_ = false;           // the capture's request failed and the editor is blank
    WebPage::Reach pageReach_ = WebPage::Reach::internet();

    QString transcript_;
    QString stage_;
    int step_ = 0;
    QString raw_;
    QString title_;
    QString text_;
    QString folderId_;
    QList<Zid::FolderScore> suggestions_;
    QList<Note> related_;
    RowList* folders_;
    RowList* relatedRows_;
    bool working_ = false;
    bool saving_ = false;
    std::optional<QString> error_;
    bool counted_ = false;
    quint64 tidyRuns_ = 0; // a tidy whose run is not the last one is dropped
};

} // namespace kestrin
