// The note view's state and actions for one note of the store: reading it,
// editing its text (with a rewrite by the model), adding text at its end,
// restoring its previous version, expanding its links, copying it, opening it
// in the notes store, and its tags with the model's suggestions.
//
// Every action that reaches the notes store, the link cache or the model runs
// as a view action: busy while it runs, its failure in `err`, `backup`
// refreshed after it succeeds. The writes of one view (save, append, restore,
// rewrite) take turns: one ends before the next begins, so two of them never
// read and write the same note at once. The store hands back the re-indexed
// note after a write; the view follows the store's copy by id.
#pragma once

#include "notes/Note.h"
#include "notes/bridge/NotesBridge.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kestrin {

class Store;

class NoteDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("notes/store/Store.h")
    // Inputs.
    Q_PROPERTY(kestrin::Store* store READ store WRITE setStore NOTIFY noteChanged)
    Q_PROPERTY(QString noteId READ noteId WRITE setNoteId NOTIFY noteChanged)
    // The back button's title; empty for no back button.
    Q_PROPERTY(QString backTitle READ backTitle WRITE setBackTitle NOTIFY backTitleChanged)
    // The note as the store holds it now.
    Q_PROPERTY(bool found READ found NOTIFY noteChanged)
    Q_PROPERTY(QString title READ title NOTIFY noteChanged)
    Q_PROPERTY(QString info READ info NOTIFY noteChanged)
    Q_PROPERTY(QString infoHelp READ infoHelp NOTIFY noteChanged)
    Q_PROPERTY(QString displayText READ displayText NOTIFY noteChanged)
    // The note's HTML as the notes store served it for the note as indexed
    // now; until it has come (or when it can't be read) the pane shows
    // `displayText`.
    Q_PROPERTY(bool hasBodyHtml READ hasBodyHtml NOTIFY bodyHtmlChanged)
    // The tags the note's own front matter gives it (a notes folder's file),
    // shown above its text as its editor shows them.
    Q_PROPERTY(QStringList frontMatterTags READ frontMatterTags NOTIFY bodyHtmlChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY noteChanged)
    Q_PROPERTY(QStringList links READ links NOTIFY noteChanged)
    Q_PROPERTY(bool hasFetchableLinks READ hasFetchableLinks NOTIFY noteChanged)
    // Whether the notes store has a window of its own to open the note in;
    // without one this view is where the note is shown, and the action is
    // not offered.
    Q_PROPERTY(bool canOpenInNotes READ canOpenInNotes CONSTANT)
    // View actions.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString err READ errText NOTIFY errChanged)
    Q_PROPERTY(bool hasErr READ hasErr NOTIFY errChanged)
    Q_PROPERTY(bool backup READ backup NOTIFY backupChanged)
    Q_PROPERTY(bool confirmRestore READ confirmRestore WRITE setConfirmRestore NOTIFY confirmRestoreChanged)
    // Editing and rewriting.
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(QString instruction READ instruction WRITE setInstruction NOTIFY instructionChanged)
    // Adding text.
    Q_PROPERTY(bool adding READ adding NOTIFY addingChanged)
    Q_PROPERTY(QString addText READ addText WRITE setAddText NOTIFY addTextChanged)
    Q_PROPERTY(bool canAppend READ canAppend NOTIFY canAppendChanged)
    // Link expansion.
    Q_PROPERTY(QString linkDraft READ linkDraftText NOTIFY linkDraftChanged)
    Q_PROPERTY(bool hasLinkDraft READ hasLinkDraft NOTIFY linkDraftChanged)
    // Tags.
    Q_PROPERTY(bool addingTag READ addingTag NOTIFY addingTagChanged)
    Q_PROPERTY(QString newTag READ newTag WRITE setNewTag NOTIFY newTagChanged)
    Q_PROPERTY(bool suggesting READ suggesting NOTIFY suggestingChanged)
    Q_PROPERTY(bool hasSuggestion READ hasSuggestion NOTIFY suggestionChanged)
    // The suggestions not yet among the note's tags (exact text), in order.
    Q_PROPERTY(QStringList openSuggestions READ openSuggestions NOTIFY suggestionChanged)

public:
    explicit NoteDetailModel(QObject* parent = nullptr);

    Store* store() const;
    void setStore(Store* store);
    QString noteId() const { return noteId_; }
    void setNoteId(const QString& id);
    QString backTitle() const { return backTitle_; }
    void setBackTitle(const QString& title);

    std::optional<Note> note() const { return note_; }
    bool found() const { return note_.has_value(); }
    QString title() const;
    QString info() const;
    QString infoHelp() const;
    QString displayText() const;
    bool hasBodyHtml() const;
    QString bodyHtml() const { return hasBodyHtml() ? bodyHtml_ : QString(); }
    QStringList frontMatterTags() const { return hasBodyHtml() ? frontMatterTags_ : QStringList(); }
    // The note's body as the pane draws it, `width` wide (pictures fit it);
    // `themeVersion` only makes bindings redo it.
    Q_INVOKABLE QString richBody(double width, int themeVersion = 0) const;
    // A link in the note's text: another note opens here (`noteLinkOpened`),
    // an address goes to the system's opener. False when it leads nowhere
    // (then `err` says so for a note not in the index).
    Q_INVOKABLE bool openLink(const QString& url);
    QStringList tags() const;
    QStringList links() const;
    bool hasFetchableLinks() const;

    bool busy() const { return running_ > 0; }
    static bool canOpenInNotes();
    const std::optional<QString>& err() const { return err_; }
    QString errText() const { return err_.value_or(QString()); }
    bool hasErr() const { return err_.has_value(); }
    bool backup() const { return backup_; }
    bool confirmRestore() const { return confirmRestore_; }
    void setConfirmRestore(bool on);

    bool editing() const { return editing_; }
    QString draft() const { return draft_; }
    void setDraft(const QString& text);
    const std::optional<NotesBridge::Snapshot>& base() const { return base_; }
    QString instruction() const { return instruction_; }
    void setInstruction(const QString& text);

    bool adding() const { return adding_; }
    QString addText() const { return addText_; }
    void setAddText(const QString& text);
    bool canAppend() const;

    const std::optional<QString>& linkDraft() const { return linkDraft_; }
    QString linkDraftText() const { return linkDraft_.value_or(QString()); }
    bool hasLinkDraft() const { return linkDraft_.has_value(); }

    bool addingTag() const { return addingTag_; }
    QString newTag() const { return newTag_; }
    void setNewTag(const QString& text);
    bool suggesting() const { return suggesting_; }
    const std::optional<QStringList>& suggestion() const { return suggestion_; }
    bool hasSuggestion() const { return suggestion_.has_value() && !suggestion_->isEmpty(); }
    QStringList openSuggestions() const;

    // The actions. Those that run as view actions return at once; `busy`
    // tells when they end.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void refreshBackup();
    Q_INVOKABLE void copyText();
    Q_INVOKABLE void openInNotes();
    Q_INVOKABLE void beginEditing();
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancelEditing();
    Q_INVOKABLE void rewrite();
    Q_INVOKABLE void openAddField();
    Q_INVOKABLE void cancelAdding();
    Q_INVOKABLE void appendText();
    Q_INVOKABLE void askRestore() { setConfirmRestore(true); }
    Q_INVOKABLE void restore();
    Q_INVOKABLE void expandLinks();
    Q_INVOKABLE void addLinkSection();
    Q_INVOKABLE void discardLinkSection();
    Q_INVOKABLE void openTagField();
    Q_INVOKABLE void addTag();
    Q_INVOKABLE void closeTagField();
    Q_INVOKABLE void removeTag(const QString& tag);
    Q_INVOKABLE void suggestTags();
    Q_INVOKABLE void acceptSuggestion(const QString& tag);

Q_SIGNALS:
    void noteChanged();
    void bodyHtmlChanged();
    // A link in the text named this note of the index.
    void noteLinkOpened(const QString& id);
    void backTitleChanged();
    void backRequested();
    void busyChanged();
    void errChanged();
    void backupChanged();
    void confirmRestoreChanged();
    void editingChanged();
    void draftChanged();
    void instructionChanged();
    void addingChanged();
    void addTextChanged();
    void canAppendChanged();
    void linkDraftChanged();
    void addingTagChanged();
    void newTagChanged();
    void suggestingChanged();
    void suggestionChanged();
    // A write of this view has ended; the next one waiting may begin.
    void writeTurnFreed();

private:
    enum class Kind { read, write };
    // One view action: `work` runs with the note as the store holds it now;
    // `done` applies its result, only while this view still exists.
    QCoro::Task<> run(Kind kind, std::function<QCoro::Task<>(Note)> work, std::function<void()> done);
    QCoro::Task<> waitForWriteTurn();
    QCoro::Task<> fetchSuggestions(Note note, QStringList known);
    void followStore();
    QCoro::Task<> readBody(Note note);
    void setTags(const QStringList& tags);
    void setErr(const std::optional<QString>& message);
    void setBackup(bool on);
    void setEditing(bool on);
    void setAdding(bool on);
    void setLinkDraft(const std::optional<QString>& text);
    void setAddingTag(bool on);
    void setSuggesting(bool on);
    void setRunning(int count);

    QPointer<Store> store_;
    QMetaObject::Connection storeConnection_;
    QString noteId_;
    QString backTitle_;
    std::optional<Note> note_;
    // The HTML read, and the note (id and modified time) it was read for.
    QString bodyHtml_;
    QStringList frontMatterTags_;
    QString bodyHtmlFor_;
    int running_ = 0;
    bool writing_ = false;
    std::optional<QString> err_;
    bool backup_ = false;
    bool confirmRestore_ = false;
    bool editing_ = false;
    QString draft_;
    std::optional<NotesBridge::Snapshot> base_;
    QString instruction_;
    bool adding_ = false;
    QString addText_;
    std::optional<QString> linkDraft_;
    bool addingTag_ = false;
    QString newTag_;
    bool suggesting_ = false;
    std::optional<QStringList> suggestion_;
};

} // namespace kestrin
