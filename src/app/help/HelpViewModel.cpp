// The help window's content and its buttons.
#include "app/help/HelpViewModel.h"

#include "base/Error.h"
#include "base/InstallLayout.h"
#include "base/WriteAll.h"
#include "privacy/AgentSetup.h"
#include "privacy/CommandLineTool.h"
#include "capture/CaptureLog.h"
#include "help/HelpCenter.h"
#include "update/Updater.h"
#include "app/capture/CaptureCenter.h"
#include "app/help/FileReveal.h"
#include "app/help/HelpWindowFit.h"
#include "app/shell/AppNotifications.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

namespace kestrin {

namespace {

// Handed to AgentSetup::connect with the tilde as written; the program file itself is
// env_.toolPath, which connectAgent passes to installLink first.
const QString kCommandPath = QStringLiteral("~/.local/bin/kestrin");

// Flattens a block into a map the view can read. Every kind gets the same keys, so a delegate
// never meets a missing one: action is empty unless the block is an action, and agent is empty
// unless that action connects an agent.
QVariantMap blockMap(const HelpBlock& b)
{
    QVariantMap m;
    m.insert(QStringLiteral("kind"), HelpBlock::kindName(b.kind));
    m.insert(QStringLiteral("text"), b.text);
    m.insert(QStringLiteral("items"), b.items);
    QVariantList rows;
    for (const HelpBlock::Row& r : b.rows)
        rows.append(QVariantMap{{QStringLiteral("key"), r.first}, {QStringLiteral("value"), r.second}});
    m.insert(QStringLiteral("rows"), rows);
    m.insert(QStringLiteral("action"),
             b.kind == HelpBlock::Kind::action ? HelpAction::kindName(b.action.kind) : QString());
    m.insert(QStringLiteral("agent"), b.kind == HelpBlock::Kind::action && b.action.kind == HelpAction::Kind::connect
                                          ? Agents::rawValue(b.action.agent)
                                          : QString());
    return m;
}

} // namespace

HelpViewModel::Environment HelpViewModel::Environment::standard()
{
    return {AgentSetup::homeDirectory(), InstallLayout::programDir() + QStringLiteral("/kestrin")};
}

HelpViewModel::HelpViewModel(QObject* parent)
    : HelpViewModel(HelpCenter::shared(), &Updater::shared(), Environment::standard(), parent)
{
}

// The updater may be null: then nothing is connected for it, updateStatus is empty and checkNow
// does nothing.
HelpViewModel::HelpViewModel(HelpCenter& centre, Updater* updater, Environment environment, QObject* parent)
    : QObject(parent), centre_(centre), updater_(updater), env_(std::move(environment))
{
    // The current topic lives in the help centre, not here, so a change made elsewhere through the
    // centre also reaches this model's topicChanged.
    connect(&centre_, &HelpCenter::topicChanged, this, &HelpViewModel::topicChanged);
    if (updater_)
        connect(updater_, &Updater::statusTextChanged, this, &HelpViewModel::updateStatusChanged);
}

void HelpViewModel::setQuery(const QString& q)
{
    if (q == query_)
        return;
    query_ = q;
    // The page follows the search to the first match, unless it is among them
    // or nothing matches.
    const QList<HelpTopic> found = HelpTopics::matching(query_);
    // The topic moves before queryChanged goes out, so a view that reads the topics again on that
    // signal finds the current page among the matches, if there are any.
    if (!found.isEmpty() && !found.contains(centre_.topic()))
        centre_.setTopic(found.front());
    Q_EMIT queryChanged();
}

// The sidebar names the agents topic by its tools; the page heading from title() keeps the topic's
// own title.
QString HelpViewModel::sidebarLabel(HelpTopic t)
{
    return t == HelpTopic::agents ? QStringLiteral("Claude Code, Codex & AI tools") : HelpTopics::title(t);
}

// Matches again on each call from query_, so the list is never stale; rawValue is the name that
// selectTopic takes back.
QVariantList HelpViewModel::topics() const
{
    QVariantList out;
    for (HelpTopic t : HelpTopics::matching(query_))
        out.append(QVariantMap{{QStringLiteral("topic"), HelpTopics::rawValue(t)},
                               {QStringLiteral("title"), HelpTopics::title(t)},
                               {QStringLiteral("label"), sidebarLabel(t)},
                               {QStringLiteral("icon"), HelpTopics::icon(t)}});
    return out;
}

QString HelpViewModel::topic() const { return centre_.topicName(); }

// Emits nothing itself: the signal comes back from the centre through the connection made in the
// constructor.
void HelpViewModel::selectTopic(const QString& raw) { centre_.setTopicName(raw); }

QString HelpViewModel::title() const { return HelpTopics::title(centre_.topic()); }

QVariantList HelpViewModel::blocks() const
{
    QVariantList out;
    for (const HelpBlock& b : HelpTopics::blocks(centre_.topic()))
        out.append(blockMap(b));
    return out;
}

// Every agent other than codex gets the Claude Code wording, so a new agent needs its own branch
// here.
QString HelpViewModel::connectSuccess(Agent a)
{
    return a == Agent::codex ? QStringLiteral("Done. Start a new task in the Codex app and ask it about your notes.")
                             : QStringLiteral("Done. Start a new Claude Code session and ask it about your notes.");
}

// Builds one entry per agent, keyed by its raw value, asking AgentSetup afresh on each call. Being
// connected is tested first, so an agent that is connected but not found as installed still reads
// as connected. The message is that of the last attempt in this model, empty before one.
QVariantMap HelpViewModel::connectRows() const
{
    QVariantMap out;
    for (Agent a : Agents::all()) {
        const bool connected = AgentSetup::isConnected(a, env_.home);
        const QString status = connected ? QStringLiteral("Connected ✓")
                               : AgentSetup::isInstalled(a, env_.home)
                                   ? QStringLiteral("Found on this computer")
                                   : QStringLiteral("Not found on this computer (works once you install it)");
        out.insert(Agents::rawValue(a), QVariantMap{{QStringLiteral("button"), (connected ? QStringLiteral("Reconnect ")
                                                                                          : QStringLiteral("Connect "))
                                                                                   + Agents::displayName(a)},
                                                    {QStringLiteral("status"), status},
                                                    {QStringLiteral("connected"), connected},
                                                    {QStringLiteral("message"), connectMessage_.value(a)}});
    }
    return out;
}

// Connects one agent and keeps the outcome as its message. An unknown name is ignored without a
// signal; a thrown error becomes the message instead of leaving the method.
void HelpViewModel::connectAgent(const QString& agent)
{
    const std::optional<Agent> a = Agents::fromRawValue(agent);
    if (!a)
        return;
    try {
        // An agent that isn't here is refused before anything is written.
        if (AgentSetup::isInstalled(*a, env_.home))
            CommandLineTool::installLink(env_.toolPath, env_.home);
        // Runs after the link is made, since it is given the command path. It is also called for
        // an agent that isn't installed, so the refusal arrives here as an exception and is shown
        // like any other failure.
        AgentSetup::connect(*a, kCommandPath, env_.home);
        connectMessage_.insert(*a, connectSuccess(*a));
    } catch (const std::exception& e) {
        connectMessage_.insert(*a, QStringLiteral("Couldn't connect: ") + describe(e));
    }
    // Sent after failure as well as success, because the message changes in both cases and the
    // views read it through connectRows.
    Q_EMIT connectRowsChanged();
}

void HelpViewModel::copyExamplePrompt()
{
    if (QClipboard* c = QGuiApplication::clipboard()) {
        c->clear();
        c->setText(examplePrompt());
    }
    // copied_ is set on the first copy and not reset here, so copying again puts the prompt on the
    // clipboard but sends no second signal.
    if (!copied_) {
        copied_ = true;
        Q_EMIT copiedChanged();
    }
}

// The main window is brought up before the request is posted; showTour keeps the same order.
void HelpViewModel::showPermissions()
{
    CaptureCenter::shared().showMainWindow();
    AppNotifications::shared().postShowPermissions();
}

void HelpViewModel::showTour()
{
    CaptureCenter::shared().showMainWindow();
    AppNotifications::shared().postShowTour();
}

void HelpViewModel::revealCaptureLog()
{
    // Resolving the path makes the data folder when it is missing.
    const QString path = CaptureLog::shared().path();
    // A file manager can only select a file that exists, so a missing log is first made as an
    // empty one. An existing log is left untouched.
    if (!QFile::exists(path)) {
        // QSaveFile writes to a temporary file and puts it at the path only on commit, so a failed
        // open leaves nothing there.
        QSaveFile empty(path);
        if (openOwnerOnly(empty))
            empty.commit(); // a failure still reveals where the log belongs
    }
    FileReveal::shared().reveal(path);
}

void HelpViewModel::checkNow()
{
    if (updater_)
        updater_->requestCheck(true);
}

QString HelpViewModel::updateStatus() const { return updater_ ? updater_->statusText() : QString(); }

void HelpViewModel::back()
{
    // Slots connected directly to this signal run before the main window is shown, so the help
    // window can close first.
    Q_EMIT closeRequested();
    CaptureCenter::shared().showMainWindow();
}

void HelpViewModel::keepOnScreen() { HelpWindowFit::keepOnScreen(); }

} // namespace kestrin
