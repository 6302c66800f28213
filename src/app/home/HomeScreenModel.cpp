// The Home screen's state and actions.
#include "app/home/HomeScreenModel.h"

#include "base/Background.h"
#include "base/Demo.h"
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/store/Store.h"
#include "home/DailyFind.h"
#include "home/DiscoveryModel.h"
#include "home/HomeModel.h"
#include "home/HomeView.h"
#include "home/Suggestions.h"
#include "reminders/RemindersStore.h"
#include "platform/account/UserAccount.h"
#include "app/permissions/PermissionAsk.h"
#include "app/permissions/Permissions.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/History.h"
#include "app/shell/WindowState.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace kestrin {

namespace {

// These keys are read and written below and also compared with the changed key in settingChanged,
// so both sides must use the same constants.
const QString kLinkPreviews = QStringLiteral("linkPreviews");
const QString kDiscoveryOn = QStringLiteral("discovery.on");
const QString kOfferDismissed = QStringLiteral("dailyFind.offerDismissed");
const QString kDailyFindOn = QStringLiteral("dailyFind.on");

// Discover counts as on until a value is stored.
bool discoverOn() { return Settings::shared().boolValue(kDiscoveryOn, true); }

// The account's full name, read once: it does not change while we run.
const QString& accountName()
{
    static const QString name = UserAccount::fullName();
    return name;
}

// Declared ahead because currentTiles needs it; the definition is in a later unnamed namespace
// block of this file, which is the same namespace.
QStringList recentQuestions(const History& history);

} // namespace

// Connects to the stores first, then fills the folder count, the list rows and the cards from what
// they already hold. The refreshes themselves wait for shown().
HomeScreenModel::HomeScreenModel(Store& store, History& history, WindowState& window, QObject* parent)
    : QObject(parent), store_(store), history_(history), window_(window),
      clock_([] { return QDateTime::currentDateTime(); })
{
    observers_ << connect(&store_, &Store::notesChanged, this, &HomeScreenModel::notesChanged)
               << connect(&store_, &Store::syncingChanged, this, &HomeScreenModel::syncingChanged)
               << connect(&store_, &Store::statusChanged, this, &HomeScreenModel::indexingStatusChanged)
               << connect(&history_, &History::itemsChanged, this, &HomeScreenModel::questionsChanged);
    DiscoveryModel& discovery = DiscoveryModel::shared();
    observers_ << connect(&discovery, &DiscoveryModel::currentChanged, this, &HomeScreenModel::discoveryChanged)
               << connect(&discovery, &DiscoveryModel::loadingChanged, this, &HomeScreenModel::discoveryLoadingChanged);
    HomeModel& home = HomeModel::shared();
    // The rows are replaced before the cards are announced, so a card that appears because of new
    // lists finds its rows in place.
    auto listsArrived = [this] {
        publishLists();
        Q_EMIT tilesChanged();
    };
    observers_ << connect(&home, &HomeModel::listsChanged, this, listsArrived)
               << connect(&home, &HomeModel::linksChanged, this, listsArrived);
    RemindersStore& reminders = RemindersStore::shared();
    // Reminders have no row model here: reminderRows builds its maps from the store at each read.
    // The card's presence depends on access and count, so the tiles follow as well.
    auto remindersArrived = [this] {
        Q_EMIT remindersChanged();
        Q_EMIT tilesChanged();
    };
    observers_ << connect(&reminders, &RemindersStore::itemsChanged, this, remindersArrived)
               << connect(&reminders, &RemindersStore::listsChanged, this, remindersArrived)
               << connect(&reminders, &RemindersStore::accessChanged, this, remindersArrived);
    Suggestions& suggestions = Suggestions::shared();
    observers_ << connect(&suggestions, &Suggestions::questionsChanged, this, &HomeScreenModel::questionsChanged)
               << connect(&suggestions, &Suggestions::personalChanged, this, &HomeScreenModel::questionsChanged);
    observers_ << connect(Settings::shared().watcher(), &SettingsWatcher::changed, this,
                          &HomeScreenModel::settingChanged);
    observers_ << connect(&AppNotifications::shared(), &AppNotifications::demoReel, this, &HomeScreenModel::handleReel);
    // The cards follow every change that may add, drop or widen one.
    const auto retile = [this] { tiles_.setTiles(currentTiles()); };
    connect(this, &HomeScreenModel::tilesChanged, this, retile);
    // The number of asked questions feeds the cards, but a history change is forwarded as
    // questionsChanged, which does not retile; this connection does.
    observers_ << connect(&history_, &History::itemsChanged, this, retile);
    // Data that arrived before the connections were made sends no further signal, so the first
    // state is read by hand.
    folders_ = HomeView::folderCount(store_.notes());
    publishLists();
    retile();
}

// QObject's destructor would cut these connections too, but only after this class's members are
// gone. Cutting them first keeps a late signal from reaching a half-destroyed model.
HomeScreenModel::~HomeScreenModel()
{
    for (const QMetaObject::Connection& c : observers_)
        disconnect(c);
}

// --- width ------------------------------------------------------------------

void HomeScreenModel::setAvailable(double width)
{
    if (width == available_)
        return;
    available_ = width;
    Q_EMIT layoutChanged();
}

// The columns, the wide flag and the top space are all worked out from this content width, not
// from the available width directly, so they change together on layoutChanged.
double HomeScreenModel::contentWidth() const { return HomeView::contentWidth(available_); }
int HomeScreenModel::columns() const { return HomeView::columns(contentWidth()); }
bool HomeScreenModel::wide() const { return HomeView::wide(contentWidth()); }
double HomeScreenModel::topSpace() const { return HomeView::topSpace(contentWidth()); }

// --- text lines ---------------------------------------------------------------

QString HomeScreenModel::greeting() const { return HomeView::greeting(now(), Demo::isOn(), accountName()); }

bool HomeScreenModel::countsKnown() const { return store_.loaded(); }

QString HomeScreenModel::headerLine() const
{
    // Until the notes are read the date stands alone: no count rather than a wrong one.
    if (!countsKnown())
        return text::formatSkeleton(now(), QStringLiteral("EEEEdMMMM"));
    return HomeView::headerLine(now(), store_.notes().size());
}

QString HomeScreenModel::countsLine() const
{
    if (!countsKnown())
        return QString();
    // Uses the cached folder count, which notesChanged renews before it emits headerChanged.
    return HomeView::countsLine(store_.notes().size(), folders_);
}

bool HomeScreenModel::showIndexing() const { return HomeView::showsIndexing(store_.syncing(), store_.notes().size()); }

QString HomeScreenModel::indexingStatus() const
{
    const QString status = store_.status();
    return status.isEmpty() ? QStringLiteral("Reading your notes…") : status;
}

QString HomeScreenModel::onThisDayDate() const { return text::formatSkeleton(now(), QStringLiteral("dMMMM")); }

// --- cards --------------------------------------------------------------------

QList<Bento::Tile> HomeScreenModel::currentTiles() const
{
    const Discovery& current = DiscoveryModel::shared().current();
    const RemindersStore& reminders = RemindersStore::shared();
    // Only gathers the counts and switches; HomeView::tiles decides which cards they give. An
    // input added here also needs a signal that leads to retile, or the cards stay as they were.
    HomeView::TileInputs in;
    in.discoverOn = discoverOn();
    in.linkPreviews = linkPreviews();
    in.discoverLoading = DiscoveryModel::shared().loading();
    in.connections = int(current.connections.size());
    in.onThisDay = int(current.onThisDay.size());
    in.discoverLinks = int(current.links.size());
    in.remindersGranted = reminders.access() == RemindersStore::Access::granted;
    in.reminders = int(reminders.items().size());
    in.notes = int(store_.notes().size());
    in.lists = HomeModel::shared().listCount();
    in.savedLinks = HomeModel::shared().linkCount();
    // At most askedLimit, since recentQuestions stops there.
    in.asked = int(recentQuestions(history_).size());
    return HomeView::tiles(in);
}

bool HomeScreenModel::linkPreviews() const { return Settings::shared().boolValue(kLinkPreviews, true); }

// --- ask box ------------------------------------------------------------------

void HomeScreenModel::setInput(const QString& text)
{
    if (text == input_)
        return;
    input_ = text;
    Q_EMIT inputChanged();
}

bool HomeScreenModel::canSend() const { return HomeView::canSend(input_); }

void HomeScreenModel::submit()
{
    // When nothing is left to ask, the typed text stays in the box.
    const QString question = HomeView::question(input_);
    if (question.isEmpty())
        return;
    // The box is emptied before the question is handed on; question is a separate string, so
    // clearing input_ does not touch it.
    setInput(QString());
    ask(question);
}

void HomeScreenModel::ask(const QString& question) { window_.askFromHome(question); }

void HomeScreenModel::newNote(bool dictate) { window_.openNewNote(dictate); }

void HomeScreenModel::paste() { window_.noteFromClipboard(); }

void HomeScreenModel::openReminders() { window_.showReminders(); }

void HomeScreenModel::open(const QString& noteId) { window_.setSelectedId(noteId); }

void HomeScreenModel::handleReel(const QVariantMap& userInfo)
{
    const QVariant action = userInfo.value(QStringLiteral("do"));
    // A missing or non-string "do" is ignored.
    if (action.typeId() != QMetaType::QString)
        return;
    if (action.toString() == u"homeType") {
        const QVariant arg = userInfo.value(QStringLiteral("arg"));
        // Typing with a missing or non-string argument empties the box.
        setInput(arg.typeId() == QMetaType::QString ? arg.toString() : QString());
    } else if (action.toString() == u"homeSubmit") {
        submit();
    }
}

// --- Discover -------------------------------------------------------------------

bool HomeScreenModel::discoverLoading() const { return DiscoveryModel::shared().loading(); }

// Turns the rows last published by computeRows into maps, so the list is empty until the first
// computation has come back. The keys are the names under which the view finds the values.
QVariantList HomeScreenModel::connections() const
{
    QVariantList out;
    for (const HomeRows::ConnectionRow& r : connections_)
        out.append(QVariantMap{{QStringLiteral("recentId"), r.recentId},
                               {QStringLiteral("recentTitle"), r.recentTitle},
                               {QStringLiteral("olderId"), r.olderId},
                               {QStringLiteral("olderTitle"), r.olderTitle},
                               {QStringLiteral("olderDate"), r.olderDate},
                               {QStringLiteral("preview"), r.preview},
                               {QStringLiteral("locked"), r.locked}});
    return out;
}

QVariantList HomeScreenModel::onThisDay() const
{
    QVariantList out;
    for (const HomeRows::OnThisDayRow& r : onThisDay_)
        out.append(QVariantMap{{QStringLiteral("id"), r.id},
                               {QStringLiteral("year"), r.year},
                               {QStringLiteral("title"), r.title},
                               {QStringLiteral("hint"), r.hint}});
    return out;
}

QVariantList HomeScreenModel::pictureLinks() const
{
    QVariantList out;
    // Taken straight from the shared Discover result, unlike connections and onThisDay, which wait
    // for the background rows.
    for (const Discovery::Link& l : DiscoveryModel::shared().current().links)
        out.append(QVariantMap{{QStringLiteral("url"), l.url.toString(QUrl::FullyEncoded)},
                               {QStringLiteral("noteId"), l.note.id},
                               {QStringLiteral("noteTitle"), l.note.title}});
    return out;
}

namespace {

bool sameRows(const QList<HomeRows::NoteRow>& a, const QList<HomeRows::NoteRow>& b)
{
    // The form with both ends also finds lists of different lengths unequal. A field added to
    // NoteRow must be compared here too, or a change in it alone would not emit rowsChanged.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const HomeRows::NoteRow& x, const HomeRows::NoteRow& y) {
                          return x.id == y.id && x.title == y.title && x.preview == y.preview && x.locked == y.locked
                                 && x.folderLine == y.folderLine;
                      });
}

QList<QVariantMap> mapsOf(const QVariantList& rows)
{
    QList<QVariantMap> out;
    out.reserve(rows.size());
    for (const QVariant& row : rows)
        out.append(row.toMap());
    return out;
}

} // namespace

DiscoveryRows* HomeScreenModel::pictureLinkRows()
{
    // Read from the shared Discover result, which may have come before this model.
    pictureLinkRows_.setRows(mapsOf(pictureLinks()));
    // Points to a member, so it is valid only as long as this model.
    return &pictureLinkRows_;
}

// The offer shows when the demo is off, it was not dismissed, the daily find is enabled and the
// notification permission has never been asked for.
bool HomeScreenModel::showOffer() const
{
    if (Demo::isOn() || Settings::shared().boolValue(kOfferDismissed, false) || !DailyFind::enabled())
        return false;
    const auto& states = Permissions::shared().states();
    const auto it = states.constFind(PermissionKind::notifications);
    // A permission whose state is not yet known counts as no offer; offerChanged comes once the
    // states change.
    return it != states.constEnd() && *it == PermissionState::notAsked;
}

void HomeScreenModel::showSomethingElse()
{
    // Neither reads nor sets discoverKey_, so a new run can start with the same number of notes,
    // which refreshDiscover would skip.
    if (!DiscoveryModel::shared().loading())
        DiscoveryModel::shared().startRefresh(&store_, true);
}

// Only the setting is written; the cards follow when the settings watcher reports the key to
// settingChanged.
void HomeScreenModel::hideDiscover() { Settings::shared().setBool(kDiscoveryOn, false); }

void HomeScreenModel::dismissOffer() { Settings::shared().setBool(kOfferDismissed, true); }

void HomeScreenModel::acceptOffer()
{
    // Runs to the end even when Home goes away; the store outlives the screen.
    auto run = [](Store* store) -> QCoro::Task<> {
        // The store comes in as a parameter, not a capture: parameters are copied into the
        // coroutine's frame, while captures would die with the lambda object when acceptOffer
        // returns.
        QCoro::Task<bool> asking = PermissionAsk::shared().ensure(PermissionKind::notifications);
        const bool yes = co_await std::move(asking);
        if (yes) {
            QCoro::Task<void> scheduling =
                DailyFind::shared().scheduleIfNeeded(DiscoveryModel::shared().current().connections, store->notes());
            co_await std::move(scheduling);
        }
        // Reached whether the answer was yes or no, so the offer is not made a second time.
        Settings::shared().setBool(kOfferDismissed, true);
    };
    // The returned task is dropped; a QCoro coroutine keeps running without it.
    run(&store_);
}

void HomeScreenModel::discoverShown()
{
    // The permissions are followed only while the Discover card shows.
    if (!permissionsWatched_) {
        // Keeps it to one connection however often the card is shown; otherwise each showing would
        // add another offerChanged per change.
        permissionsWatched_ = true;
        observers_ << connect(&Permissions::shared(), &Permissions::statesChanged, this,
                              &HomeScreenModel::offerChanged);
    }
    // Asked at each showing, since the permission may have been changed outside the application in
    // the meantime.
    Permissions::shared().startNotificationsRefresh();
}

// --- questions ------------------------------------------------------------------

namespace {

// Takes the ask items in the history's own order, skips the other kinds and keeps repeated
// questions.
QStringList recentQuestions(const History& history)
{
    QStringList out;
    for (const HistoryItem& item : history.items()) {
        if (item.kind != HistoryItem::Kind::ask)
            continue;
        out << item.text;
        // Checked after each append, so the walk ends at the limit without going through the rest
        // of the history.
        if (out.size() == HomeScreenModel::askedLimit)
            break;
    }
    return out;
}

} // namespace

QString HomeScreenModel::questionsTitle() const
{
    // The title, the subtitle and the questions each test the same list, so they switch together
    // between asked questions and suggestions.
    return recentQuestions(history_).isEmpty() ? QStringLiteral("Try asking") : QStringLiteral("Asked recently");
}

QString HomeScreenModel::questionsSubtitle() const
{
    if (!recentQuestions(history_).isEmpty())
        return QStringLiteral("Ask again for a fresh answer");
    return Suggestions::shared().personal() ? QStringLiteral("From your notes")
                                            : QStringLiteral("Questions your notes can answer");
}

QStringList HomeScreenModel::questions() const
{
    const QStringList recent = recentQuestions(history_);
    return recent.isEmpty() ? Suggestions::shared().questions() : recent;
}

// --- latest notes, lists, saved links -------------------------------------------

QVariantList HomeScreenModel::latestNotes() const
{
    QVariantList out;
    for (const HomeRows::NoteRow& r : latest_)
        out.append(QVariantMap{{QStringLiteral("id"), r.id},
                               {QStringLiteral("title"), r.title},
                               {QStringLiteral("preview"), r.preview},
                               {QStringLiteral("locked"), r.locked},
                               {QStringLiteral("folderLine"), r.folderLine}});
    return out;
}

QVariantList HomeScreenModel::lists() const
{
    QVariantList out;
    const QList<HomeData::ListNote>& all = HomeModel::shared().lists();
    for (qsizetype i = 0; i < std::min<qsizetype>(listsShown, all.size()); ++i) {
        const HomeData::ListNote& l = all[i];
        // With a limit of 4, six items would give an extra of 2 and the text "2 more"; four or
        // fewer give zero or less and an empty text.
        const qsizetype extra = l.items.size() - listItemsShown;
        out.append(QVariantMap{{QStringLiteral("id"), l.note.id},
                               {QStringLiteral("title"), l.note.title},
                               {QStringLiteral("dateText"), text::relativeDate(l.note.modified, now())},
                               {QStringLiteral("items"), QStringList(l.items.mid(0, listItemsShown))},
                               {QStringLiteral("more"), extra > 0 ? QStringLiteral("%1 more").arg(extra) : QString()}});
    }
    return out;
}

// The relative dates in the list rows are worked out here and stay as they are until the next
// publishing.
void HomeScreenModel::publishLists()
{
    listRows_.setRows(mapsOf(lists()));
    savedLinkRows_.setRows(mapsOf(savedLinks()));
}

QVariantList HomeScreenModel::savedLinks() const
{
    QVariantList out;
    const QList<HomeData::SavedLink>& all = HomeModel::shared().links();
    // Shows the first linksShown links or as many as there are; an empty list gives no rows.
    for (qsizetype i = 0; i < std::min<qsizetype>(linksShown, all.size()); ++i)
        out.append(QVariantMap{{QStringLiteral("url"), all[i].url.toString(QUrl::FullyEncoded)},
                               {QStringLiteral("noteId"), all[i].note.id},
                               {QStringLiteral("noteTitle"), all[i].note.title}});
    return out;
}

// --- reminders ------------------------------------------------------------------

QString HomeScreenModel::remindersSubtitle() const
{
    return HomeView::remindersSubtitle(HomeView::dueReminders(RemindersStore::shared().items(), now()));
}

QVariantList HomeScreenModel::reminderRows() const
{
    const RemindersStore& store = RemindersStore::shared();
    const QDateTime at = now();
    // Midnight at the start of the local day. At 14:00, a reminder due at 09:00 today is late but
    // gets no day label; one due at 23:00 yesterday does.
    const QDateTime today(at.toLocalTime().date(), QTime(0, 0));
    const HomeView::Due due = HomeView::dueReminders(store.items(), at);
    QVariantList out;
    for (qsizetype i = 0; i < std::min<qsizetype>(remindersShown, due.due.size()); ++i) {
        const RItem& r = due.due[i];
        // A reminder whose list is not found still gets a row, with an empty ring colour.
        const std::optional<RList> list = store.list(r.listID);
        // Dereferencing the due date relies on HomeView::dueReminders returning only reminders
        // that have one.
        out.append(QVariantMap{{QStringLiteral("id"), r.id},
                               {QStringLiteral("title"), r.title},
                               {QStringLiteral("ringColor"), list ? list->color : QString()},
                               {QStringLiteral("dayLabel"), *r.due < today ? store.dayLabel(*r.due) : QString()}});
    }
    return out;
}

// --- refreshes --------------------------------------------------------------------

void HomeScreenModel::shown()
{
    // From now on the store's and Discover's changes also start refreshes; before this they update
    // just the header, the cards and the picture links.
    isShown_ = true;
    // Empty keys match no computed key, so coming to the screen refreshes even when the notes are
    // unchanged. Discover may still decline while it runs or before the notes are read.
    discoverKey_.clear();
    listsKey_.clear();
    suggestionsKey_.clear();
    refreshDiscover();
    refreshLists();
    RemindersStore::shared().startLoad();
    refreshSuggestions();
    computeRows();
    Q_EMIT headerChanged();
}

void HomeScreenModel::notesChanged()
{
    // Counted before headerChanged, because countsLine reads the cached number when the view asks
    // again.
    folders_ = HomeView::folderCount(store_.notes());
    Q_EMIT headerChanged();
    Q_EMIT tilesChanged();
    // Until the screen is first shown the costlier work is skipped; shown() clears the keys and
    // catches up.
    if (!isShown_)
        return;
    refreshDiscover();
    refreshLists();
    refreshSuggestions();
    computeRows();
}

void HomeScreenModel::syncingChanged()
{
    // A sync's start and end alone leave the notes as they were: the folders,
    // the cards, Discover, the lists and the rows stay; the header's indexing
    // line and the suggestions, which wait for a sync to end, follow.
    Q_EMIT headerChanged();
    if (isShown_)
        refreshSuggestions();
}

void HomeScreenModel::discoveryChanged()
{
    // Done even before the screen is shown, so the picture links are ready when it comes.
    pictureLinkRows_.setRows(mapsOf(pictureLinks()));
    Q_EMIT discoverChanged();
    Q_EMIT tilesChanged();
    if (!isShown_)
        return;
    // Usually ends at the unchanged key; it starts another run when the number of notes changed
    // while the last one went.
    if (!DiscoveryModel::shared().loading())
        refreshDiscover();
    // The links Discover shows are left out of the saved links, so a new result can change those
    // too.
    refreshLists();
    computeRows();
}

void HomeScreenModel::discoveryLoadingChanged()
{
    // The result is as it was: the card's state follows, and a refresh
    // dropped while the run went is asked again; the rows and lists stay.
    Q_EMIT discoverChanged();
    Q_EMIT tilesChanged();
    if (isShown_ && !DiscoveryModel::shared().loading())
        refreshDiscover();
}

void HomeScreenModel::settingChanged(const QString& key)
{
    // Both switches feed currentTiles. The other pair concerns only the daily find offer, which is
    // no card of its own.
    if (key == kLinkPreviews || key == kDiscoveryOn) {
        Q_EMIT tilesChanged();
        publishLists();
    } else if (key == kOfferDismissed || key == kDailyFindOn) {
        Q_EMIT offerChanged();
    }
}

void HomeScreenModel::refreshDiscover()
{
    // Discover drops a refresh asked for while it runs; this one is asked
    // again when that run ends (see discoveryChanged).
    DiscoveryModel& discovery = DiscoveryModel::shared();
    if (discovery.loading())
        return;
    // Not before the notes are read: a run over none finds nothing, yet its
    // card came and went, and each coming checked the permissions again (a
    // notes host run that reads the whole folder). The read's end asks.
    if (!store_.loaded())
        return;
    // Only the number of notes counts: with 120 notes an edit keeps the key "120" and starts
    // nothing, while a new note makes it "121" and does.
    const QString key = QString::number(store_.notes().size());
    if (key == discoverKey_)
        return;
    // Stored only once the checks above have passed; a refresh turned down there leaves the old
    // key, so the next call tries again.
    discoverKey_ = key;
    discovery.startRefresh(&store_, false);
}

void HomeScreenModel::refreshLists()
{
    const QList<Note> notes = store_.notes();
    const Discovery& current = DiscoveryModel::shared().current();
    // The key is read as parts divided by "|", the first two standing for the notes. If a|b|3
    // becomes a|b|5, the notes are the same and only the links are refreshed; a change in a or b
    // refreshes everything.
    const QString key = HomeView::listsKey(notes, int(current.links.size()));
    if (key == listsKey_)
        return;
    // The lists are of the notes alone; Discover's links change the saved links only.
    const bool sameNotes = key.section(u'|', 0, 1) == listsKey_.section(u'|', 0, 1) && !listsKey_.isEmpty();
    listsKey_ = key;
    // Addresses already shown as Discover's picture links, in the same fully encoded form that
    // pictureLinks uses.
    QSet<QString> exclude;
    for (const Discovery::Link& l : current.links)
        exclude.insert(l.url.toString(QUrl::FullyEncoded));
    if (sameNotes)
        HomeModel::shared().refreshLinks(notes, exclude, store_.db());
    else
        HomeModel::shared().refresh(notes, exclude, store_.db());
}

void HomeScreenModel::refreshSuggestions()
{
    // The syncing state is part of the key, so the end of a sync asks again even when the number
    // of notes did not change.
    const QString key = HomeView::suggestionsKey(store_.notes().size(), store_.syncing());
    if (key == suggestionsKey_)
        return;
    suggestionsKey_ = key;
    Suggestions::shared().refresh(store_.notes(), store_.syncing(), store_.db());
}

// Takes a snapshot on this thread, builds the rows in the background and publishes them back here,
// unless the model is gone or a newer call has been made.
void HomeScreenModel::computeRows()
{
    // If calls 4 and 5 overlap, the result of 4 is dropped whenever it arrives, so older rows
    // cannot replace newer ones.
    const quint64 generation = ++rowsGeneration_;
    struct Rows {
        QList<HomeRows::NoteRow> latest;
        QList<HomeRows::ConnectionRow> connections;
        QList<HomeRows::OnThisDayRow> onThisDay;
    };
    // A copy, not a reference: the shared result may be replaced while the background work reads
    // it.
    const Discovery current = DiscoveryModel::shared().current();
    // Captures values and not the model, so the work can finish after the model is gone. One time
    // is used for all the rows.
    auto work = [latest = store_.notes().mid(0, latestLimit), current, at = now(), db = store_.db()] {
        // Each shown note's secret as Discover judged its version, when it
        // has: a body of many kilobytes is masked once, not at each refresh.
        QList<Note> shown = latest;
        for (const Discovery::Connection& c : current.connections)
            shown.append(c.older);
        // The order is latest notes, then the connections' older notes, then on this day. The
        // loops below must keep it, as one index runs through the answers: with 5, 2 and 1 notes
        // they take 0–4, 5–6 and 7.
        shown += current.onThisDay;
        const QList<bool> secret = Discovery::secretsOf(shown, db);
        qsizetype i = 0;
        Rows rows;
        for (const Note& n : latest)
            rows.latest.append(HomeRows::noteRow(n, at, secret[i++]));
        for (const Discovery::Connection& c : current.connections)
            rows.connections.append(HomeRows::connectionRow(c, secret[i++]));
        for (const Note& n : current.onThisDay)
            rows.onThisDay.append(HomeRows::onThisDayRow(n, secret[i++]));
        return rows;
    };
    QCoro::Task<Rows> computing = Background::run(std::move(work));
    auto publish = [](QPointer<HomeScreenModel> self, quint64 generation,
                      QCoro::Task<Rows> computing) -> QCoro::Task<> {
        Rows rows = co_await std::move(computing);
        // Checked after the wait, because both can change during it; the null test must come
        // first.
        if (!self || self->rowsGeneration_ != generation)
            co_return;
        // The latest notes' rows are made anew by the view at each change:
        // the start's runs (the read, the sync's start and end, Discover's)
        // mostly find them as they were.
        const bool latestChanged = !sameRows(self->latest_, rows.latest);
        // Moved only after the comparison above, which needs both the old and the new rows.
        self->latest_ = std::move(rows.latest);
        self->connections_ = std::move(rows.connections);
        self->onThisDay_ = std::move(rows.onThisDay);
        // connections() and onThisDay() read the members just assigned, so the row models must be
        // set after the moves.
        self->connectionRows_.setRows(mapsOf(self->connections()));
        self->onThisDayRows_.setRows(mapsOf(self->onThisDay()));
        if (latestChanged)
            Q_EMIT self->rowsChanged();
        // Emitted for each published result, also when the latest notes were unchanged and
        // rowsChanged stayed silent.
        Q_EMIT self->rowsReady();
    };
    // The generation and the guarded pointer go in as parameters, so they live in the coroutine's
    // frame across the wait.
    publish(QPointer<HomeScreenModel>(this), generation, std::move(computing));
}

} // namespace kestrin
