/*
 * Keeps a copy of one note in step with the store and runs the view's actions on it as coroutines.
 * A new store, a new id or a change in the store leads to followStore, which replaces the copy,
 * announces it and has readBody fetch the HTML when the note is another one or was modified. Most
 * actions pass a work and a done closure to run, which counts them for busy, queues the writes and
 * reports failures. Editing spans two calls: beginEditing stores the snapshot in base_, and save
 * needs it.
 */
#include "app/note/NoteDetailModel.h"

#include "base/Background.h"
#include "base/Error.h"
#include "text/Whitespace.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "notes/web/LinkEnricher.h"
#include "notes/web/LinkSummaries.h"
#include "notes/web/LinkedText.h"
#include "ask/WritingPrompts.h"
#include "capture/NoteDisplay.h"
#include "app/links/Links.h"
#include "app/note/EditedSource.h"
#include "app/note/FrontMatterTags.h"
#include "app/note/NoteReading.h"
#include "app/theme/Theme.h"

#include <QClipboard>
#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QGuiApplication>

#include <memory>
#include <mutex>

namespace kestrin {

namespace {

const QString kUnreadableLinks = QStringLiteral("These links couldn't be read (the sites may block it or be offline).");

} // namespace

NoteDetailModel::NoteDetailModel(QObject* parent) : QObject(parent) {}

// --- inputs and the note -----------------------------------------------------

Store* NoteDetailModel::store() const { return store_; }

// The held note is dropped before following, so that an equal note in the new store still counts
// as a first one and is announced, backed by a fresh read. Without the disconnect, changes in the
// old store would keep calling followStore.
void NoteDetailModel::setStore(Store* store)
{
    if (store_ == store)
        return;
    if (storeConnection_)
        disconnect(storeConnection_);
    store_ = store;
    if (store_)
        storeConnection_ = connect(store_, &Store::notesChanged, this, &NoteDetailModel::followStore);
    note_.reset();
    followStore();
}

void NoteDetailModel::setNoteId(const QString& id)
{
    if (noteId_ == id)
        return;
    noteId_ = id;
    note_.reset();
    followStore();
}

void NoteDetailModel::setBackTitle(const QString& title)
{
    if (backTitle_ == title)
        return;
    backTitle_ = title;
    Q_EMIT backTitleChanged();
}

void NoteDetailModel::followStore()
{
    const std::optional<Note> next = store_ ? store_->note(noteId_) : std::nullopt;
    // An unchanged note ends here, but a missing one goes on even when none was held. A new id or
    // store that leads to no note is announced that way.
    if (next == note_ && next)
        return;
    // A note that is gone counts as first too, so the backup flag is cleared for it. A change that
    // keeps both the id and the modified time only sends the signals below.
    const bool first = !note_ || !next || note_->id != next->id;
    const bool edited = note_ && next && note_->modified != next->modified;
    note_ = next;
    // Read once: the text, its links and the note's other properties then
    // describe one version of it.
    if (note_)
        note_->body = note_->body.held();
    Q_EMIT noteChanged();
    // The stored HTML is the same, but whether it may be shown depends on the note just replaced.
    // In the same way the open suggestions depend on its tags.
    Q_EMIT bodyHtmlChanged();
    Q_EMIT suggestionChanged();
    if (first || edited)
        refreshBackup();
    // The returned task is dropped on purpose of the call: a QCoro task starts at once and runs on
    // without its handle. The note goes in by value, so the coroutine has its own copy when note_
    // changes.
    if (note_ && (first || edited))
        readBody(*note_);
}

namespace {

// Names one version of a note. Two versions with the same id and the same millisecond of
// modification count as one.
QString stamp(const Note& note) { return note.id + u'\n' + note.modified.toString(Qt::ISODateWithMs); }

// `colour` drawn over `below` (the rich text takes opaque colours).
QColor over(const QColor& colour, const QColor& below)
{
    // Each channel is colour * a + below * (1 - a), and the result is fully opaque. At alpha 0.06,
    // a channel of 1.0 over 0.0 gives 0.06; at alpha 1 nothing of the lower colour is left.
    const double a = colour.alphaF();
    return QColor::fromRgbF(float(colour.redF() * a + below.redF() * (1 - a)),
                            float(colour.greenF() * a + below.greenF() * (1 - a)),
                            float(colour.blueF() * a + below.blueF() * (1 - a)));
}

} // namespace

QCoro::Task<> NoteDetailModel::readBody(Note note)
{
    // The model may be destroyed while the read is under way. This pointer then turns null, and no
    // member is touched after the wait.
    QPointer<NoteDetailModel> self(this);
    QString html;
    QStringList sourceTags;
    try {
        QCoro::Task<NotesBridge::Snapshot> reading = NotesBridge::read(note);
        const NotesBridge::Snapshot read = co_await reading;
        html = read.html;
        if (read.source)
            sourceTags = FrontMatterTags::of(read.source->text);
    } catch (const std::exception&) {
        // The text the index holds stands in.
        co_return;
    }
    // Only for the note as it still is: a newer edit reads again.
    if (!self || !note_ || stamp(*note_) != stamp(note))
        co_return;
    // The HTML, its tags and the stamp are set together before the signal, because the getters
    // judge the first two by the stamp.
    bodyHtml_ = html;
    frontMatterTags_ = sourceTags;
    bodyHtmlFor_ = stamp(note);
    Q_EMIT bodyHtmlChanged();
}

// The stamp keeps HTML of an earlier version from showing: after an edit the old text stays in
// bodyHtml_ but no longer counts until readBody stores a new one. If that read fails, the plain
// text stays in view.
bool NoteDetailModel::hasBodyHtml() const
{
    // A note of a title alone says "No text", as its indexed text does.
    return note_ && !bodyHtml_.trimmed().isEmpty() && bodyHtmlFor_ == stamp(*note_)
           && !displayText().trimmed().isEmpty();
}

QString NoteDetailModel::richBody(double width, int) const
{
    // This also covers an empty note_, which the lines below dereference.
    if (!hasBodyHtml())
        return QString();
    const bool dark = Theme::isDark();
    const QColor pane = Theme::paneBackground(dark);
    NoteReading::Style style;
    style.text = Theme::text(dark);
    style.secondary = Theme::textSecondary(dark);
    style.link = Theme::link(dark);
    style.accentText = Theme::accentText(dark);
    QColor ink = Theme::text(dark);
    ink.setAlphaF(0.06f);
    style.codeFill = over(ink, pane);
    QColor tint = Theme::accent(dark);
    tint.setAlphaF(0.12f);
    style.calloutFill = over(tint, pane);
    style.markFill = dark ? QColor(0x6B, 0x57, 0x00) : QColor(0xFF, 0xE8, 0x8C);
    style.rule = over(Theme::separator(dark), pane);
    style.pointSize = Theme::fontPoints(14);
    NoteReading::Place place;
    place.title = note_->title;
    place.notesFolder = NotesFolderSetting::configured();
    place.noteFolder = note_->folder;
    place.width = width;
    return NoteReading::richText(bodyHtml_, style, place);
}

bool NoteDetailModel::openLink(const QString& url)
{
    // A link is tried as a note name first, then as a local file, and last as an address for the
    // system.
    const QString name = NoteReading::linkedNoteName(url);
    if (name.isEmpty() && QUrl(url).isLocalFile()) {
        // An embedded sound of the notes folder, in the desktop's player.
        NoteReading::Place place;
        place.notesFolder = NotesFolderSetting::configured();
        // A local file is opened only if soundFile gives a path for it; for an empty answer the
        // link leads nowhere.
        const QString file = NoteReading::soundFile(url, place);
        return !file.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    }
    // Strict mode makes a malformed address an invalid URL instead of letting Qt correct it.
    if (name.isEmpty())
        return Links::open(QUrl(url, QUrl::StrictMode));
    if (!store_)
        return false;
    // By its title, else by the last part of a path ("Folder/Note").
    QStringList wanted{name.simplified()};
    // "Folder/Note" gives two candidates, "Folder/Note" and then "Note".
    if (name.contains(u'/'))
        wanted.append(name.section(u'/', -1).simplified());
    const QList<Note>& notes = store_->notes();
    // The names are the outer loop, so a title equal to the whole path wins over one equal to its
    // last part, wherever they stand in the list. Among equal titles the first in the store's
    // order is taken.
    for (const QString& w : wanted)
        for (const Note& n : notes)
            if (n.title.simplified().compare(w, Qt::CaseInsensitive) == 0) {
                Q_EMIT noteLinkOpened(n.id);
                return true;
            }
    setErr(QStringLiteral("No note named \u201C%1\u201D is in the index. Try syncing.").arg(name));
    return false;
}

QString NoteDetailModel::title() const { return note_ ? note_->title : QString(); }
QString NoteDetailModel::info() const { return note_ ? NoteDisplay::infoLine(*note_) : QString(); }
QString NoteDetailModel::infoHelp() const { return note_ ? NoteDisplay::infoHelp(*note_) : QString(); }
QString NoteDetailModel::displayText() const
{
    return note_ ? NoteDisplay::displayText(note_->title, note_->body) : QString();
}
QStringList NoteDetailModel::tags() const { return note_ ? note_->tags : QStringList(); }

QStringList NoteDetailModel::links() const
{
    QStringList out;
    if (note_)
        for (const QUrl& url : LinkedText::uniqueLinkURLs(note_->body, 8))
            out.append(url.toString());
    return out;
}

bool NoteDetailModel::hasFetchableLinks() const
{
    // A body that already holds the summaries' heading has been expanded, so its links are not
    // offered again.
    if (!note_ || note_->body.contains(LinkSummaries::kHeading))
        return false;
    for (const QUrl& url : LinkEnricher::linkURLs(note_->body, LinkEnricher::kLinksPerNote))
        if (LinkEnricher::isFetchable(url))
            return true;
    return false;
}

// --- plain state ---------------------------------------------------------------

void NoteDetailModel::setErr(const std::optional<QString>& message)
{
    // No message and an empty message are different values here; hasErr is false only for the
    // first.
    if (err_ == message)
        return;
    err_ = message;
    Q_EMIT errChanged();
}

void NoteDetailModel::setBackup(bool on)
{
    if (backup_ == on)
        return;
    backup_ = on;
    Q_EMIT backupChanged();
}

void NoteDetailModel::setConfirmRestore(bool on)
{
    if (confirmRestore_ == on)
        return;
    confirmRestore_ = on;
    Q_EMIT confirmRestoreChanged();
}

void NoteDetailModel::setEditing(bool on)
{
    if (editing_ == on)
        return;
    editing_ = on;
    Q_EMIT editingChanged();
}

void NoteDetailModel::setDraft(const QString& text)
{
    if (draft_ == text)
        return;
    draft_ = text;
    Q_EMIT draftChanged();
}

void NoteDetailModel::setInstruction(const QString& text)
{
    if (instruction_ == text)
        return;
    instruction_ = text;
    Q_EMIT instructionChanged();
}

void NoteDetailModel::setAdding(bool on)
{
    if (adding_ == on)
        return;
    adding_ = on;
    Q_EMIT addingChanged();
}

void NoteDetailModel::setAddText(const QString& text)
{
    if (addText_ == text)
        return;
    addText_ = text;
    // canAppend is worked out from this text and from busy, so its signal is sent both here and in
    // setRunning.
    Q_EMIT addTextChanged();
    Q_EMIT canAppendChanged();
}

bool NoteDetailModel::canAppend() const { return !addText_.trimmed().isEmpty() && !busy(); }

void NoteDetailModel::setLinkDraft(const std::optional<QString>& text)
{
    if (linkDraft_ == text)
        return;
    linkDraft_ = text;
    Q_EMIT linkDraftChanged();
}

void NoteDetailModel::setAddingTag(bool on)
{
    if (addingTag_ == on)
        return;
    addingTag_ = on;
    Q_EMIT addingTagChanged();
}

void NoteDetailModel::setNewTag(const QString& text)
{
    if (newTag_ == text)
        return;
    newTag_ = text;
    Q_EMIT newTagChanged();
}

void NoteDetailModel::setSuggesting(bool on)
{
    if (suggesting_ == on)
        return;
    suggesting_ = on;
    Q_EMIT suggestingChanged();
}

// Actions can overlap, so they are counted. Going 0, 1, 2, 1, 0 changes busy twice, at the first
// step and the last, and only those send signals.
void NoteDetailModel::setRunning(int count)
{
    const bool was = busy();
    running_ = count;
    if (was != busy()) {
        Q_EMIT busyChanged();
        Q_EMIT canAppendChanged();
    }
}

// Filtered anew on each call, so an accepted suggestion leaves the list once the note carries the
// tag, while suggestion_ keeps it.
QStringList NoteDetailModel::openSuggestions() const
{
    QStringList out;
    if (suggestion_)
        for (const QString& s : *suggestion_)
            if (!tags().contains(s))
                out.append(s);
    return out;
}

// --- view actions ----------------------------------------------------------------

QCoro::Task<> NoteDetailModel::waitForWriteTurn()
{
    // A loop and not a single test, since one signal can wake several waiting writes. The first to
    // go on sets the flag, and the others find it set and wait again. Nothing suspends between the
    // last test and setting the flag.
    while (writing_) {
        auto freed = qCoro(this, &NoteDetailModel::writeTurnFreed);
        co_await freed;
    }
    writing_ = true;
}

QCoro::Task<> NoteDetailModel::run(Kind kind, std::function<QCoro::Task<>(Note)> work, std::function<void()> done)
{
    QPointer<NoteDetailModel> self(this);
    // Counted before waiting for a turn, so a queued write already shows as busy.
    setRunning(running_ + 1);
    setErr(std::nullopt);
    std::optional<QString> failure;
    // Records whether this action took the turn, so that one which didn't can't release a turn
    // held by another.
    bool turn = false;
    try {
        if (kind == Kind::write) {
            QCoro::Task<> waiting = waitForWriteTurn();
            co_await waiting;
            turn = true;
        }
        // The note as the store holds it when the action really begins.
        if (!self || !note_)
            throw Error(QStringLiteral("This note is no longer in the index. Try syncing."));
        // Read after the wait, since an earlier write may have changed the note meanwhile. The
        // copy then stays the same for the whole action, even if followStore replaces note_.
        const Note note = *note_;
        // The coroutine reads its captures from the closure inside work. As run takes work by
        // value, the closure lives in run's own frame until the wait ends; a reference would
        // dangle once the calling action had returned.
        QCoro::Task<> task = work(note);
        co_await task;
    } catch (const std::exception& e) {
        failure = describe(e);
    }
    // With the model gone, the flag and the count are gone too, so there is nothing to release.
    if (!self)
        co_return;
    if (turn) {
        // The flag is cleared before the signal because the waiting writes test it when they wake.
        // This happens after a failure as well, or the next write would wait forever.
        writing_ = false;
        Q_EMIT writeTurnFreed();
    }
    if (failure) {
        setErr(failure);
    } else {
        // Runs on success only, so a failed action leaves the editor, the typed text or the link
        // draft as it was.
        done();
        refreshBackup();
    }
    // Comes last, so busy holds until the result is applied and the backup flag is fresh.
    setRunning(running_ - 1);
}

void NoteDetailModel::goBack() { Q_EMIT backRequested(); }

void NoteDetailModel::refreshBackup() { setBackup(store_ && note_ && store_->hasBackup(note_->id)); }

void NoteDetailModel::copyText()
{
    if (note_)
        QGuiApplication::clipboard()->setText(note_->body);
}

// The notes host has no window to bring forward: this view is where a note is shown.
bool NoteDetailModel::canOpenInNotes() { return false; }

void NoteDetailModel::openInNotes()
{
    // Never a silent success: nothing can come forward, so say so.
    setErr(QStringLiteral("The notes store has no window of its own: the note is shown here."));
}

void NoteDetailModel::beginEditing()
{
    // Editing starts from the note as it is now: a note with a file of its
    // own is edited as the file's text, which loses nothing when written
    // back; a note kept as HTML only while its text says all of it.
    auto snapshot = std::make_shared<NotesBridge::Snapshot>();
    auto work = [snapshot](Note note) -> QCoro::Task<> {
        QCoro::Task<NotesBridge::Snapshot> reading = NotesBridge::read(note);
        *snapshot = co_await reading;
        // Throwing here skips done, so the editor doesn't open and the message goes to err.
        if (!snapshot->source && !NoteHTML::isEditable(snapshot->html))
            throw Store::WriteError(Store::WriteError::notEditable);
    };
    auto done = [this, snapshot] {
        // Kept beside the draft as the version it started from; save compares and writes against
        // it.
        base_ = *snapshot;
        setDraft(snapshot->source ? snapshot->source->text : NoteHTML::toPlainText(snapshot->html));
        setEditing(true);
    };
    run(Kind::read, work, done);
}

void NoteDetailModel::save()
{
    // Without an earlier beginEditing that succeeded there is no base, and nothing is saved.
    if (!base_ || !store_)
        return;
    QPointer<Store> store = store_;
    const NotesBridge::Snapshot base = *base_;
    // The draft is copied at the call, so this text is written even if the action has to wait for
    // its turn.
    const QString text = draft_;
    auto work = [store, base, text](Note note) -> QCoro::Task<> {
        if (!store)
            co_return;
        if (base.source) {
            // The comparison below needs the restored text. A source with a no-break space comes
            // back from the editor with a plain one; compared directly, it would look changed
            // though the person typed nothing there. Ending early still counts as success, so the
            // editor closes.
            const QString edited = EditedSource::restore(base.source->text, text);
            // Unchanged: nothing to write, and no version to keep for undo.
            if (edited == base.source->text)
                co_return;
            QCoro::Task<> writing = store->replaceSource(note, edited, base.source->revision);
            co_await writing;
            co_return;
        }
        QCoro::Task<> writing = store->replaceBody(note, text, base.html, base.modified);
        co_await writing;
    };
    run(Kind::write, work, [this] { setEditing(false); });
}

// The draft and its base stay in place; the next beginEditing that succeeds overwrites both.
void NoteDetailModel::cancelEditing()
{
    setEditing(false);
    setErr(std::nullopt);
}

// Changes only the draft, yet queues with the writes. The text and the instruction are copied at
// the call, and the answer replaces the whole draft. After a failure both stay for another try.
void NoteDetailModel::rewrite()
{
    const QString text = draft_;
    const QString instruction = instruction_;
    auto result = std::make_shared<QString>();
    auto work = [result, text, instruction](Note) -> QCoro::Task<> {
        QCoro::Task<QString> asking = WritingPrompts::rewriteNote(text, instruction);
        *result = co_await asking;
    };
    auto done = [this, result] {
        setDraft(*result);
        setInstruction(QString());
    };
    run(Kind::write, work, done);
}

void NoteDetailModel::openAddField() { setAdding(true); }

void NoteDetailModel::cancelAdding()
{
    setAdding(false);
    setAddText(QString());
}

void NoteDetailModel::appendText()
{
    // Blank text is refused, but a busy view is not: a second call waits for its turn. The text
    // goes to the store untrimmed.
    if (addText_.trimmed().isEmpty() || !store_)
        return;
    QPointer<Store> store = store_;
    const QString text = addText_;
    auto work = [store, text](Note note) -> QCoro::Task<> {
        if (!store)
            co_return;
        QCoro::Task<> writing = store->append(text, note);
        co_await writing;
    };
    auto done = [this] {
        setAddText(QString());
        setAdding(false);
    };
    run(Kind::write, work, done);
}

void NoteDetailModel::restore()
{
    // The question is closed first, even when there is no store to restore from.
    setConfirmRestore(false);
    if (!store_)
        return;
    QPointer<Store> store = store_;
    auto work = [store](Note note) -> QCoro::Task<> {
        if (!store)
            co_return;
        QCoro::Task<> writing = store->restoreBackup(note);
        co_await writing;
    };
    run(Kind::write, work, [] {});
}

void NoteDetailModel::expandLinks()
{
    if (!store_ || !store_->db())
        return;
    // The shared pointer is captured below, so the index outlives the fetch even if the store lets
    // go of it.
    const std::shared_ptr<NotesDB> db = store_->db();
    const WebPage::Reach reach = store_->linkReach();
    auto section = std::make_shared<std::optional<QString>>();
    auto work = [db, reach, section](Note note) -> QCoro::Task<> {
        // The fetch and the section work through the index: the first is awaited to its end, then
        // the section is built from the index by Background::run. The number fetched is not used;
        // whether a section comes out decides success.
        QCoro::Task<int> fetching = LinkEnricher::fetchSummaries(note, *db, reach);
        co_await fetching;
        auto build = [db, note] { return LinkSummaries::section(note, *db); };
        QCoro::Task<std::optional<QString>> building = Background::run(std::move(build));
        *section = co_await building;
        if (!*section)
            throw Error(kUnreadableLinks);
    };
    // The section is only a draft for the person to look at; addLinkSection writes it to the note.
    run(Kind::read, work, [this, section] { setLinkDraft(*section); });
}

void NoteDetailModel::addLinkSection()
{
    if (!linkDraft_ || !store_)
        return;
    QPointer<Store> store = store_;
    const QString text = *linkDraft_;
    auto work = [store, text](Note note) -> QCoro::Task<> {
        if (!store)
            co_return;
        QCoro::Task<> writing = store->append(text, note);
        co_await writing;
    };
    // The draft goes away only after the append succeeded, so a failed one can be tried again.
    run(Kind::write, work, [this] { setLinkDraft(std::nullopt); });
}

void NoteDetailModel::discardLinkSection() { setLinkDraft(std::nullopt); }

// --- tags ---------------------------------------------------------------------

void NoteDetailModel::setTags(const QStringList& tags)
{
    if (!store_ || !note_)
        return;
    if (const std::shared_ptr<NotesDB> db = store_->db()) {
        // The lock covers the write alone and ends with this block, which leaves the reload below
        // free to take it.
        std::lock_guard guard(db->lock);
        try {
            db->setTags(note_->id, tags);
        } catch (const std::exception&) {
            // The row shows what the index holds after the reload.
        }
    }
    store_->reload();
}

void NoteDetailModel::openTagField() { setAddingTag(true); }

void NoteDetailModel::addTag()
{
    const QString tag = text::trimHorizontal(newTag_);
    // Blank input adds nothing but still clears the field. tags() returns a copy, so the held note
    // changes only through the store.
    if (!tag.isEmpty())
        setTags(tags() << tag);
    setNewTag(QString());
}

void NoteDetailModel::closeTagField()
{
    // Closing keeps what was typed: a tag still in the field is added before the field and the
    // suggestions go.
    addTag();
    setAddingTag(false);
    if (suggestion_) {
        suggestion_.reset();
        Q_EMIT suggestionChanged();
    }
}

void NoteDetailModel::removeTag(const QString& tag)
{
    // Removes every exact match; a tag that differs in case stays.
    QStringList kept = tags();
    kept.removeAll(tag);
    setTags(kept);
}

void NoteDetailModel::acceptSuggestion(const QString& tag) { setTags(tags() << tag); }

void NoteDetailModel::suggestTags()
{
    // One request at a time. It has its own flag instead of going through run, so it neither shows
    // as busy nor waits for a write.
    if (suggesting_ || !note_ || !store_)
        return;
    setSuggesting(true);
    setErr(std::nullopt);
    fetchSuggestions(*note_, store_->allTags());
}

QCoro::Task<> NoteDetailModel::fetchSuggestions(Note note, QStringList known)
{
    QPointer<NoteDetailModel> self(this);
    std::optional<QStringList> tags;
    std::optional<QString> failure;
    try {
        QCoro::Task<QStringList> asking = WritingPrompts::suggestTags(note, known);
        tags = co_await asking;
    } catch (const std::exception& e) {
        failure = describe(e);
    }
    if (!self)
        co_return;
    // An empty answer is a result too: it is stored without an error, and hasSuggestion stays
    // false.
    if (tags) {
        suggestion_ = tags;
        Q_EMIT suggestionChanged();
    } else {
        setErr(failure);
    }
    // Reached after success and failure alike; otherwise suggestTags would refuse every later
    // call.
    setSuggesting(false);
}

} // namespace kestrin
