// One main window's shared state and its operations.
#include "app/MainWindowModel.h"

#include "app/History.h"
#include "app/SyncStatus.h"
#include "app/WelcomeModel.h"
#include "devtools/DevModes.h"
#include "notes/Store.h"
#include "platform/settings/Settings.h"

#include <algorithm>

namespace kestrin {

namespace {

// Holds one window's state in members and announces changes by signals, which the plain setters
// send only when the value differs. The screen is not set directly: it is derived from the store's
// key, a saved flag and whether the agents page is available, so a change to one of these has to
// be followed by updateScreen, which compares the result with lastScreen_. Mode and selection are
// kept apart, and only switchMode changes both.
const QString kAgentsDoneKey = QStringLiteral("onboarding.agents.done");
const QString kTourDoneKey = QStringLiteral("tour.done");
// The position here is the index that pickMode takes and pickerIndex returns, so reordering shifts
// both. Home is absent, hence -1 there.
constexpr std::array<Mode, 4> kPickerModes{Mode::ask, Mode::search, Mode::reminders, Mode::insights};

} // namespace

MainWindowModel::MainWindowModel(Store& store, History& history, Settings& settings, const QStringList& arguments,
                                 QObject* parent)
    : QObject(parent), store_(store), history_(history), settings_(settings),
      syncStatus_(new SyncStatus(store, this)), welcome_(new WelcomeModel(store, this)),
      mode_(initialMode(arguments)),
      tourStep_(DevModes::tourStepIn(arguments)),
      showDesign_(DevModes::hasFlagIn(arguments, QStringLiteral("--show-picker")))
{
    // Replaces the header's default of welcome. If a key is already saved and is later removed, a
    // lastScreen_ still at welcome would equal the new screen and no signal would go out.
    lastScreen_ = shownScreen();
    connect(&store_, &Store::hasKeyChanged, this, &MainWindowModel::updateScreen);
}

void MainWindowModel::setAgentsPageAvailable(bool on)
{
    agentsPageAvailable_ = on;
    updateScreen();
}

Mode MainWindowModel::initialMode(const QStringList& arguments)
{
    // The order decides when several flags are given: --tab-ask with --tab-insights starts in
    // insights.
    const std::pair<const char*, Mode> order[] = {{"--tab-insights", Mode::insights},
                                                  {"--tab-reminders", Mode::reminders},
                                                  {"--tab-search", Mode::search},
                                                  {"--demo-chat", Mode::ask},
                                                  {"--tab-ask", Mode::ask}};
    for (const auto& [flag, mode] : order)
        if (DevModes::hasFlagIn(arguments, QLatin1String(flag)))
            return mode;
    return Mode::home;
}

bool MainWindowModel::isWideLayout(double contentWidth) { return contentWidth >= 1080; }

double MainWindowModel::sidePaneWidth(double contentWidth)
{
    // 32% of the width, held between 420 and 500: 1080 gives 345.6 and so 420, 1400 gives 448,
    // 1600 gives 512 and so 500.
    return std::min(std::max(contentWidth * 0.32, 420.0), 500.0);
}

bool MainWindowModel::sidePaneShown(Mode mode, bool hasSelection)
{
    return mode == Mode::ask || mode == Mode::search || (mode == Mode::home && hasSelection);
}

Mode MainWindowModel::modeNamed(const QString& name)
{
    // Only the title is lower-cased, so a name with a capital letter matches nothing and ends in
    // Home.
    for (Mode m : kAllModes)
        if (modeTitle(m).toLower() == name)
            return m;
    return Mode::home;
}

bool MainWindowModel::agentsDone() const { return settings_.boolValue(kAgentsDoneKey, false); }
bool MainWindowModel::tourDone() const { return settings_.boolValue(kTourDoneKey, false); }

MainWindowModel::Screen MainWindowModel::screen() const
{
    if (!store_.hasKey())
        return Screen::welcome;
    if (!agentsDone())
        return Screen::agents;
    return Screen::main;
}

MainWindowModel::Screen MainWindowModel::shownScreen() const
{
    const Screen s = screen();
    // Skipping the page does not mark it finished: screen() still answers agents.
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
    const Screen now = shownScreen();
    if (now == lastScreen_)
        return;
    // Stored before the signal, so a slot that leads back here finds no difference and does not
    // signal again.
    lastScreen_ = now;
    Q_EMIT screenChanged();
}

void MainWindowModel::setMode(Mode m)
{
    if (mode_ == m)
        return;
    mode_ = m;
    Q_EMIT modeChanged();
}

void MainWindowModel::switchMode(Mode m)
{
    setMode(m);
    // Runs even when the mode stayed the same, so goHome while in Home still clears the selection.
    // Slots of modeChanged still see the old one.
    if (selected_) {
        selected_.reset();
        Q_EMIT selectedChanged();
    }
}

void MainWindowModel::setModeName(const QString& title)
{
    // An unknown title leaves the mode alone, unlike modeNamed, which falls back to Home.
    if (const std::optional<Mode> m = modeFromTitle(title))
        setMode(*m);
}

void MainWindowModel::pickMode(int index)
{
    // Checked before the cast to size_t, which would turn -1 into a huge index.
    if (index >= 0 && index < int(kPickerModes.size()))
        setMode(kPickerModes[size_t(index)]);
}

int MainWindowModel::pickerIndex() const
{
    for (size_t i = 0; i < kPickerModes.size(); ++i)
        if (kPickerModes[i] == mode_)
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

void MainWindowModel::setSelectedId(const QString& id)
{
    // An empty id means no selection, so selected_ never holds an empty string.
    const std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (selected_ == next)
        return;
    selected_ = next;
    Q_EMIT selectedChanged();
}

void MainWindowModel::selectNote(const QString& id) { setSelectedId(id); }

void MainWindowModel::setWide(bool on)
{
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

void MainWindowModel::setSearchQuery(const QString& q)
{
    if (searchQuery_ == q)
        return;
    searchQuery_ = q;
    Q_EMIT searchQueryChanged();
}

void MainWindowModel::setShowPermissions(bool on)
{
    if (showPermissions_ == on)
        return;
    showPermissions_ = on;
    Q_EMIT showPermissionsChanged();
}

void MainWindowModel::newChat()
{
    setMode(Mode::ask);
    Q_EMIT conversationResetRequested();
}

void MainWindowModel::openNewNote(bool dictate)
{
    // The fresh id tells apart two requests that are otherwise equal. A request still open is
    // replaced.
    noteRequest_ = NoteRequest{QUuid::createUuid(), dictate, std::nullopt};
    Q_EMIT noteRequestChanged();
}

void MainWindowModel::closeNewNote()
{
    if (!noteRequest_)
        return;
    noteRequest_.reset();
    Q_EMIT noteRequestChanged();
}

void MainWindowModel::noteFromClipboard() { Q_EMIT clipboardCaptureRequested(); }

void MainWindowModel::searchFromAsk(const QString& text)
{
    // The text is set first, so slots of modeChanged already find the new query.
    setSearchQuery(text);
    setMode(Mode::search);
}

void MainWindowModel::saveAnswerAsNote(const QString& title, const QString& body)
{
    noteRequest_ = NoteRequest{QUuid::createUuid(), false, std::make_pair(title, body)};
    Q_EMIT noteRequestChanged();
}

void MainWindowModel::finishAgentsPage()
{
    // Must come before updateScreen, which reads this flag back through agentsDone; the other way
    // round the window would stay on the agents page.
    settings_.setBool(kAgentsDoneKey, true);
    updateScreen();
}

void MainWindowModel::finishTour()
{
    // Saved even when no tour step is showing; the signal depends on there being one.
    settings_.setBool(kTourDoneKey, true);
    if (tourStep_) {
        tourStep_.reset();
        Q_EMIT tourStepChanged();
    }
}

} // namespace kestrin
