// One main window's state, its operations, and the wiring of its screens.
#include "app/shell/MainWindowModel.h"

#include "base/Demo.h"
#include "base/Settings.h"
#include "notes/bridge/Pause.h"
#include "notes/store/NotesFolderWatcher.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "app/ask/AskViewModel.h"
#include "app/capture/CaptureCenter.h"
#include "app/home/HomeScreenModel.h"
#include "app/note/ContextPaneModel.h"
#include "app/permissions/PermissionAsk.h"
#include "app/search/SearchModel.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/FirstFrame.h"
#include "app/shell/History.h"
#include "app/shell/SyncStatus.h"
#include "app/shell/WelcomeModel.h"
#include "app/shell/WindowDrops.h"

#include <QCoro/QCoroSignal>
#include <QMimeData>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace kestrin {

namespace {

// The settings watcher's handler, agentsDone() and finishAgentsPage() share this one key, so a
// value stored from elsewhere moves the screen just as the page's own finish does.
const QString kAgentsDoneKey = QStringLiteral("onboarding.agents.done");
const QString kTourDoneKey = QStringLiteral("tour.done");
// The order is the order of the picker's segments: pickMode(), pickerIndex() and pickerModes() all
// read this table, so index 2 is Reminders in each. Home is left out, which is why it has no
// segment.
constexpr std::array<Mode, 4> kPickerModes{Mode::ask, Mode::search, Mode::reminders, Mode::insights};

// One observer for the process, shared by the models of all windows. As a function's static it is
// made on first use, so it doesn't depend on the order in which static objects are set up.
std::function<void(bool)>& busyObserver()
{
    static std::function<void(bool)> observer;
    return observer;
}

} // namespace

void MainWindowModel::setBusyObserver(std::function<void(bool busy)> observer) { busyObserver() = std::move(observer); }

// The helper objects get this model as parent and go with it. A tour step given in the arguments
// is in place from the start, and delayedTourStart() then leaves the tour alone.
MainWindowModel::MainWindowModel(Store& store, History& history, Settings& settings, const QStringList& arguments,
                                 QObject* parent)
    : QObject(parent), store_(store), history_(history), settings_(settings), syncStatus_(new SyncStatus(store, this)),
      welcome_(new WelcomeModel(store, this)), chat_(new ChatModel(&store, this)),
      state_(new WindowState(initialMode(arguments), this)), tourStep_(tourStepFrom(arguments)),
      showDesign_(arguments.contains(QStringLiteral("--show-picker"))), arguments_(arguments)
{
    // The starting point for updateScreen(), which signals only a difference from this value.
    lastScreen_ = shownScreen();
    // A note saved in another editor is found within seconds; past the
    // system's limit on watches, the sync item says how it is found instead.
    // The watch walks every folder of the notes folder (tens of thousands in
    // a large library): it comes once the window has drawn, before the
    // launch's sync starts (that waits for the notes to be read), and the
    // sync finds whatever changed before the watch.
    FirstFrame::whenDrawn(
        [this] {
            auto* watcher = new NotesFolderWatcher(store_, settings_, this);
            watcher_ = watcher;
            const auto polled = [this, watcher] { syncStatus_->setPolling(watcher->pollInterval() / 1000); };
            // The connection comes before the check below: a limit reached while the watcher was
            // being made has sent its signal already, and only polling() still tells of it. An
            // interval of 5000 is passed on as 5.
            connect(watcher, &NotesFolderWatcher::watchLimitReached, syncStatus_, polled);
            if (watcher->polling())
                polled();
        },
        this);
    // The window's requests reach the conversation before anyone else hears them.
    connect(state_, &WindowState::conversationResetRequested, chat_, &ChatModel::reset);
    // The question enters the history before the chat starts on it. With chat_ as the context
    // object, the connection ends with the chat.
    connect(state_, &WindowState::questionAsked, chat_, [this](const QString& question) {
        history_.add(question, HistoryItem::Kind::ask);
        chat_->ask(question);
    });
    // The state's signals are passed on as this model's own, because the properties that read from
    // state_ name these signals as their NOTIFY.
    connect(state_, &WindowState::modeChanged, this, &MainWindowModel::modeChanged);
    connect(state_, &WindowState::selectedChanged, this, &MainWindowModel::selectedChanged);
    connect(state_, &WindowState::searchQueryChanged, this, &MainWindowModel::searchQueryChanged);
    connect(state_, &WindowState::noteRequestChanged, this, &MainWindowModel::noteRequestChanged);
    connect(state_, &WindowState::conversationBusyChanged, this, &MainWindowModel::conversationBusyChanged);
    connect(state_, &WindowState::conversationResetRequested, this, &MainWindowModel::conversationResetRequested);
    connect(state_, &WindowState::questionAsked, this, &MainWindowModel::questionAsked);
    connect(state_, &WindowState::clipboardCaptureRequested, this, &MainWindowModel::clipboardCaptureRequested);
    connect(state_, &WindowState::reminderFocusRequested, this, &MainWindowModel::reminderFocusRequested);
    // The chat's flag takes the route through setConversationBusy(), so the shared state and the
    // busy observer both hear of it.
    connect(chat_, &ChatModel::busyChanged, this, [this] { setConversationBusy(chat_->busy()); });
    setLatestAnswerSources([this] { return chat_->latestAnswerSources(); });
    // Handed over as a function: the permission is asked for when the chat calls it, not when the
    // window is made.
    chat_->setAskRemindersAccess([] { return PermissionAsk::shared().ensure(PermissionKind::reminders); });
    connect(&store_, &Store::hasKeyChanged, this, &MainWindowModel::updateScreen);
    // "Run first-time setup again" in the settings window brings the agents page back at once.
    connect(settings_.watcher(), &SettingsWatcher::changed, this, [this](const QString& key) {
        if (key == kAgentsDoneKey)
            updateScreen();
    });
    // Before the root is shown nothing starts here; rootShown() makes the first start itself, with
    // whatever key is saved by then.
    connect(&store_, &Store::hasKeyChanged, this, [this] {
        if (rootShown_)
            startKeyTask();
    });
    // A capture may be waiting already: the centre opens a window for it.
    CaptureCenter& centre = CaptureCenter::shared();
    connect(&centre, &CaptureCenter::pendingChanged, this, &MainWindowModel::takeFromCaptureCenter);
    connect(&centre, &CaptureCenter::newNoteChanged, this, &MainWindowModel::takeFromCaptureCenter);
    takeFromCaptureCenter();
}

namespace {

// A screen's model belongs to its view, whatever the script engine holds.
template <typename T> T* ownedBy(T* model)
{
    // Without an explicit owner, an object returned from an invokable method can fall to the
    // JavaScript garbage collector, which could delete it while the view still uses it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace

// The model belongs to the view but works on the window's one chat_, so the conversation survives
// when the Ask view is closed and made again.
AskViewModel* MainWindowModel::makeAskModel(QObject* owner)
{
    return ownedBy(new AskViewModel(*chat_, store_, history_, *state_, owner));
}

SearchModel* MainWindowModel::makeSearchModel(QObject* owner)
{
    return ownedBy(new SearchModel(store_, history_, *state_, owner));
}

HomeScreenModel* MainWindowModel::makeHomeModel(QObject* owner)
{
    return ownedBy(new HomeScreenModel(store_, history_, *state_, owner));
}

ContextPaneModel* MainWindowModel::makeContextPane(QObject* owner)
{
    return ownedBy(new ContextPaneModel(store_, *chat_, *state_, owner));
}

WindowDrops* MainWindowModel::makeDrops(QObject* owner) { return ownedBy(new WindowDrops(*state_, owner)); }

// Handles at most one thing per call, in a fixed order: a waiting capture, then a problem to
// report, then a request for a new note.
void MainWindowModel::takeFromCaptureCenter()
{
    CaptureCenter& centre = CaptureCenter::shared();
    if (centre.hasPending()) {
        // Each window's model listens to the same centre, so the take itself decides who gets the
        // capture; an empty result opens nothing.
        if (std::optional<CaptureInput> captured = centre.takePending())
            openCapture(*captured);
        return;
    }
    if (const std::optional<QString> problem = centre.takeProblem()) {
        state_->openCaptureProblem(*problem);
        return;
    }
    // The condition below tests whether a request was there, not its value: a taken false still
    // opens a note, without dictation.
    if (centre.newNoteRequest())
        if (const std::optional<bool> dictate = centre.takeNewNote())
            openNewNote(*dictate);
}

void MainWindowModel::setAgentsPageAvailable(bool on)
{
    agentsPageAvailable_ = on;
    updateScreen();
}

Mode MainWindowModel::initialMode(const QStringList& arguments)
{
    // The order of this table decides, not the order on the command line: with both --tab-ask and
    // --tab-insights given, the window opens in Insights.
    const std::pair<const char*, Mode> order[] = {{"--tab-insights", Mode::insights},
                                                  {"--tab-reminders", Mode::reminders},
                                                  {"--tab-search", Mode::search},
                                                  {"--demo-chat", Mode::ask},
                                                  {"--tab-ask", Mode::ask}};
    for (const auto& [flag, mode] : order)
        if (arguments.contains(QLatin1String(flag)))
            return mode;
    return Mode::home;
}

bool MainWindowModel::isWideLayout(double contentWidth) { return contentWidth >= 1080; }

Mode MainWindowModel::modeNamed(const QString& name)
{
    // Only the title is lower-cased, so a name that holds a capital letter matches no mode and
    // gives Home.
    for (Mode m : kAllModes)
        if (modeTitle(m).toLower() == name)
            return m;
    return Mode::home;
}

bool MainWindowModel::agentsDone() const { return settings_.boolValue(kAgentsDoneKey, false); }
bool MainWindowModel::tourDone() const { return settings_.boolValue(kTourDoneKey, false); }

MainWindowModel::Screen MainWindowModel::screen() const
{
    // The key is asked about first: without one the welcome screen shows, even when the agents
    // page was finished long ago.
    if (!store_.hasKey())
        return Screen::welcome;
    if (!agentsDone())
        return Screen::agents;
    return Screen::main;
}

MainWindowModel::Screen MainWindowModel::shownScreen() const
{
    const Screen s = screen();
    // Skipping the page doesn't mark it as done: the stored setting stays as it is, and the page
    // shows once it is available.
    return s == Screen::agents && !agentsPageAvailable_ ? Screen::main : s;
}

QString MainWindowModel::screenName() const
{
    switch (shownScreen()) {
    case Screen::welcome: return QStringLiteral("welcome");
    case Screen::agents: return QStringLiteral("agents");
    case Screen::main: return QStringLiteral("main");
    }
    return {};
}

void MainWindowModel::updateScreen()
{
    // Several events lead here, some for the same change, such as finishAgentsPage() and the
    // settings watcher. The comparison lets screenChanged go out once per real change.
    const Screen now = shownScreen();
    if (now == lastScreen_)
        return;
    lastScreen_ = now;
    Q_EMIT screenChanged();
}

void MainWindowModel::setModeName(const QString& title)
{
    // An unknown title leaves the mode as it is, where modeNamed() would fall back to Home.
    if (const std::optional<Mode> m = modeFromTitle(title))
        setMode(*m);
}

void MainWindowModel::pickMode(int index)
{
    // An index outside the table is ignored, including the -1 that pickerIndex() gives for Home.
    if (index >= 0 && index < int(kPickerModes.size()))
        setMode(kPickerModes[size_t(index)]);
}

int MainWindowModel::pickerIndex() const
{
    for (size_t i = 0; i < kPickerModes.size(); ++i)
        if (kPickerModes[i] == mode())
            return int(i);
    return -1;
}

QStringList MainWindowModel::pickerModes() const
{
    QStringList out;
    for (Mode m : kPickerModes)
        out.append(modeTitle(m));
    return out;
}

void MainWindowModel::setWide(bool on)
{
    // An unchanged value sends no signal, so a view that writes the property back from its own
    // handler doesn't set off another round.
    if (wide_ == on)
        return;
    wide_ = on;
    Q_EMIT wideChanged();
}

void MainWindowModel::setShowDesign(bool on)
{
    if (showDesign_ == on)
        return;
    showDesign_ = on;
    Q_EMIT showDesignChanged();
}

void MainWindowModel::setShowPermissions(bool on)
{
    if (showPermissions_ == on)
        return;
    showPermissions_ = on;
    Q_EMIT showPermissionsChanged();
}

void MainWindowModel::openPermissions(const QString& focus)
{
    // Sets the focus before the signal, which serves both properties. The signal goes out even
    // when the sheet is open already, since the focus may be a new one.
    permissionFocus_ = focus;
    showPermissions_ = true;
    Q_EMIT showPermissionsChanged();
}

void MainWindowModel::closePermissions()
{
    showPermissions_ = false;
    permissionFocus_.clear();
    Q_EMIT showPermissionsChanged();
    // The tour doesn't start while the sheet is open, so closing it is a new occasion to try. The
    // flag must be false by the time that attempt checks it.
    delayedTourStart();
}

void MainWindowModel::captureDrop(const QList<QUrl>& urls, const QString& text, bool hasText)
{
    QMimeData dropped;
    if (!urls.isEmpty())
        dropped.setUrls(urls);
    // The separate flag tells a dropped empty text from no text at all.
    if (hasText)
        dropped.setText(text);
    captureDrop(providersFrom(dropped));
}

void MainWindowModel::finishAgentsPage()
{
    settings_.setBool(kAgentsDoneKey, true);
    updateScreen();
}

void MainWindowModel::finishTour()
{
    // Stored even when no step is showing, so a start by itself that is still waiting finds the
    // tour done and gives up.
    settings_.setBool(kTourDoneKey, true);
    if (tourStep_) {
        tourStep_.reset();
        Q_EMIT tourStepChanged();
    }
}

} // namespace kestrin

namespace kestrin {

namespace {
using namespace std::chrono_literals;
}

void MainWindowModel::setTourStepValue(int value)
{
    // The range is checked before the cast, so no TourStep is made from a number outside the
    // steps; -1 becomes no step.
    setTourStep(value >= int(TourStep::ask) && value <= int(TourStep::privacy)
                    ? std::optional<TourStep>(TourStep(value))
                    : std::nullopt);
}

void MainWindowModel::setTourStep(std::optional<TourStep> step)
{
    if (tourStep_ == step)
        return;
    tourStep_ = step;
    Q_EMIT tourStepChanged();
}

void MainWindowModel::switchToMode(const QString& title)
{
    if (const std::optional<Mode> m = modeFromTitle(title))
        switchMode(*m);
}

NotesFolderWatcher* MainWindowModel::folderWatcher() const { return watcher_.data(); }

void MainWindowModel::setConversationBusy(bool busy)
{
    state_->setConversationBusy(busy);
    // While the layout is hidden the observer hears nothing; mainLayoutShown() gives it the
    // current value when the layout returns.
    if (layoutShown_ && busyObserver())
        busyObserver()(busy);
}

void MainWindowModel::rootShown()
{
    // --select-first, each time the root is shown (once the notes are read).
    if (arguments_.contains(QStringLiteral("--select-first"))) {
        // An empty library clears the selection. When the notes are still being read, the choice
        // waits for the first loadedChanged and is made once.
        if (store_.loaded())
            setSelectedId(store_.notes().isEmpty() ? QString() : store_.notes().front().id);
        else
            connect(
                &store_, &Store::loadedChanged, this,
                [this] { setSelectedId(store_.notes().isEmpty() ? QString() : store_.notes().front().id); },
                Qt::SingleShotConnection);
    }
    // Later showings stop here: after the first, only a change of the key starts the task again.
    if (rootShown_)
        return;
    rootShown_ = true;
    startKeyTask();
}

void MainWindowModel::startKeyTask()
{
    // Keyed on hasKey: a change cancels the run before it.
    ++keyGeneration_;
    // The coroutine runs at once up to its first wait and carries on by itself, though the
    // returned task is dropped.
    keyTask();
}

QCoro::Task<> MainWindowModel::keyTask()
{
    if (!store_.hasKey())
        co_return;
    const quint64 generation = keyGeneration_;
    // The window may close during any wait. After each one, self is tested before a member is
    // read, so the order within those conditions matters.
    QPointer<MainWindowModel> self(this);
    Store* store = &store_;
    // The sync starts from the library as read: its status names the count
    // of notes, which must not be the empty list of a read still running.
    if (!store->loaded()) {
        co_await qCoro(store, &Store::loadedChanged);
        if (!self || generation != keyGeneration_)
            co_return;
    }
    // And once the folder's watch is set, on a worker: a change the sync's
    // read misses is then one the watch reports.
    if (QPointer<NotesFolderWatcher> watcher = watcher_; watcher && !watcher->ready()) {
        co_await qCoro(watcher.data(), &NotesFolderWatcher::readyChanged);
        if (!self || generation != keyGeneration_)
            co_return;
    }
    co_await store->sync(false);
    if (!self || generation != keyGeneration_)
        co_return;
    if (afterSync_) {
        // Runs a copy kept in the coroutine's frame: closing the window or calling setAfterSync()
        // during the wait would otherwise destroy the function, and what it captured, while its
        // work is running.
        std::function<QCoro::Task<>()> after = afterSync_;
        co_await after();
        if (!self)
            co_return;
    }
    Q_EMIT keyTaskFinished();
}

void MainWindowModel::mainLayoutShown()
{
    // Shown twice in a row, the layout would connect everything twice and handle each notification
    // twice; the old connections go first.
    if (layoutShown_)
        mainLayoutHidden();
    layoutShown_ = true;
    AppNotifications& centre = AppNotifications::shared();
    observers_.append(connect(&centre, &AppNotifications::showPermissions, this, [this] { setShowPermissions(true); }));
    observers_.append(connect(&centre, &AppNotifications::openHelp, this, &MainWindowModel::openHelpRequested));
    observers_.append(connect(&centre, &AppNotifications::showTour, this, [this] {
        setMode(Mode::ask);
        setSelectedId(QString());
        setTourStep(TourStep::ask);
    }));
    observers_.append(connect(&centre, &AppNotifications::openNote, this, [this](const QVariant& object) {
        // Only a note id given as text counts.
        if (object.metaType().id() == QMetaType::QString)
            setSelectedId(object.toString());
    }));
    observers_.append(connect(&centre, &AppNotifications::showAppearance, this, [this] { setShowDesign(true); }));
    observers_.append(connect(&centre, &AppNotifications::showReminders, this, [this] { showReminders(); }));
    observers_.append(connect(&centre, &AppNotifications::demoReel, this, &MainWindowModel::handleReel));
    // Brings the observer up to date, as changes made while the layout was hidden weren't
    // reported.
    if (busyObserver())
        busyObserver()(conversationBusy());
    delayedTourStart();
}

void MainWindowModel::mainLayoutHidden()
{
    layoutShown_ = false;
    // Ends just the connections made in mainLayoutShown(); those from the constructor last as long
    // as the window.
    for (const QMetaObject::Connection& c : observers_)
        disconnect(c);
    observers_.clear();
}

QCoro::Task<> MainWindowModel::delayedTourStart()
{
    // A quick way out before any waiting: the tour was finished, a demo runs, or a step is showing
    // already.
    if (tourDone() || Demo::isOn() || tourStep_)
        co_return;
    QPointer<MainWindowModel> self(this);
    co_await pause(1200ms);
    if (!self)
        co_return;
    if (!store_.loaded()) {
        co_await qCoro(&store_, &Store::loadedChanged);
        if (!self)
            co_return;
    }
    // Looks again because the waits leave time to finish the tour or open the permissions sheet.
    // With no notes the tour doesn't start.
    if (store_.notes().isEmpty() || tourDone() || showPermissions_)
        co_return;
    setMode(Mode::ask);
    setSelectedId(QString());
    setTourStep(TourStep::ask);
}

void MainWindowModel::handleReel(const QVariantMap& userInfo)
{
    const QVariant doValue = userInfo.value(QStringLiteral("do"));
    if (doValue.metaType().id() != QMetaType::QString)
        return;
    const QString action = doValue.toString();
    const QVariant argValue = userInfo.value(QStringLiteral("arg"));
    // An argument that isn't text counts as empty, so "search" without one clears the search text.
    const QString arg = argValue.metaType().id() == QMetaType::QString ? argValue.toString() : QString();

    if (action == QLatin1String("mode")) {
        setMode(modeNamed(arg));
    } else if (action == QLatin1String("search")) {
        setSearchQuery(arg);
    } else if (action == QLatin1String("selectSource")) {
        // Decimal digits with an optional sign, nothing else.
        qsizetype i = (arg.startsWith(u'+') || arg.startsWith(u'-')) ? 1 : 0;
        // Refuses an empty argument and a sign on its own.
        if (i >= arg.size())
            return;
        // Needed besides the conversion below, which would also accept spaces around the number.
        for (qsizetype j = i; j < arg.size(); ++j)
            if (arg[j] < u'0' || arg[j] > u'9')
                return;
        bool ok = false;
        const qlonglong n = arg.toLongLong(&ok, 10);
        // Digits alone can still be too large for the type; ok is false then and the command is
        // dropped.
        if (!ok || !latestAnswerSources_)
            return;
        const std::optional<QStringList> sources = latestAnswerSources_();
        // Sources are counted from one: with three of them, "2" selects the entry at index 1,
        // while "0", "-1" and "4" change nothing.
        if (sources && n >= 1 && n <= sources->size())
            setSelectedId(sources->at(qsizetype(n - 1)));
    } else if (action == QLatin1String("selectFirstHit")) {
        // The hits of a search come first; with no search result, or an empty one, the library's
        // first note is taken, and an empty library clears the selection.
        const std::optional<QList<Hit>>& hits = store_.hits();
        if (hits && !hits->isEmpty())
            setSelectedId(hits->front().id);
        else
            setSelectedId(store_.notes().isEmpty() ? QString() : store_.notes().front().id);
    } else if (action == QLatin1String("close")) {
        setSelectedId(QString());
    } else if (action == QLatin1String("openSettings")) {
        Q_EMIT openSettingsRequested();
    } else if (action == QLatin1String("closeSheet")) {
        closeNewNote();
    }
}

} // namespace kestrin
