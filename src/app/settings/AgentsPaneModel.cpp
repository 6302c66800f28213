// The Agents pane.
#include "app/settings/AgentsPaneModel.h"

#include "base/FileError.h"
#include "base/InstallLayout.h"
#include "base/Settings.h"
#include "notes/FolderInfo.h"
#include "notes/store/Store.h"
#include "privacy/Agent.h"
#include "privacy/AgentSetup.h"
#include "privacy/CommandLineTool.h"
#include "help/HelpCenter.h"
#include "app/controls/RowList.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStringDecoder>
#include <qcoro/qcoroprocess.h>

namespace kestrin {

namespace {

// Backs a settings pane that connects agents to the command, edits the access policy and copies
// texts to the clipboard. An action does its work through env_, records a failure as text to show,
// and ends in contentChanged, on which the view reads the properties again and refreshFolders
// builds the folder rows anew. errors_ is shared by the agent rows, under each agent's key, and by
// the "other" and "cmd" actions. Policy changes pass through changePolicy, which reads the file
// before and after saving, so policy_ follows the file and not the switch that was clicked.
const QString kCommandPath = QStringLiteral("~/.local/bin/kestrin");

} // namespace

// Fills in the real home, paths, policy file and clipboard. The model reaches these through the
// functions and strings held here, so replacing a member redirects the actions that use it.
// settings is a borrowed pointer and may be null elsewhere, which rerunSetup allows for.
AgentsPaneModel::Environment AgentsPaneModel::Environment::standard()
{
    Environment e;
    e.home = AgentSetup::homeDirectory();
    e.toolPath = InstallLayout::programDir() + QStringLiteral("/kestrin");
    e.pathVariable = CommandLineTool::pathVariable();
    e.policyPath = AccessPolicy::path();
    e.readPolicy = [] { return AccessPolicy::read(); };
    e.savePolicy = [](const AccessPolicy& p) { p.save(); };
    e.copyText = [](const QString& text) {
        if (QClipboard* c = QGuiApplication::clipboard()) {
            c->clear();
            c->setText(text);
        }
    };
    e.settings = &Settings::shared();
    return e;
}

AgentsPaneModel::AgentsPaneModel(QObject* parent) : AgentsPaneModel(Environment::standard(), parent) {}

AgentsPaneModel::AgentsPaneModel(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), folders_(new RowList({"name", "count", "hidden"}, this))
{
    // The policy is read before the first contentChanged can arrive, because refreshFolders works
    // out each row's hidden state from policy_. The folder rows stay empty until setStore gives a
    // store and emits that signal.
    readPolicy();
    // Every change of the pane may change the folders, their search or the policy.
    connect(this, &AgentsPaneModel::contentChanged, this, &AgentsPaneModel::refreshFolders);
}

void AgentsPaneModel::setCompact(bool compact)
{
    if (compact == compact_)
        return;
    compact_ = compact;
    Q_EMIT contentChanged();
}

void AgentsPaneModel::setStore(Store* store)
{
    if (store == store_)
        return;
    // Without this the former store would go on triggering contentChanged. store_ is a QPointer,
    // so it is already null here if that store was destroyed in the meantime.
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store_)
        connect(store_, &Store::notesChanged, this, &AgentsPaneModel::contentChanged);
    Q_EMIT contentChanged();
}

// Changes on disk, such as an agent's setup or the link, send no signal of their own, so run and
// commandTapped call this when they are done. tick_ gives bindings a value that differs each time.
void AgentsPaneModel::rebuild()
{
    ++tick_;
    Q_EMIT contentChanged();
}

QVariantList AgentsPaneModel::agentRows() const
{
    QVariantList rows;
    for (Agent a : Agents::all()) {
        const QString key = Agents::rawValue(a);
        // Connected is judged apart from installed and wins in the texts below: an agent that is
        // connected but no longer found still reads "Connected" and offers Remove.
        const bool connected = AgentSetup::isConnected(a, env_.home);
        const bool present = AgentSetup::isInstalled(a, env_.home);
        QVariantMap row;
        row.insert(QStringLiteral("key"), key);
        row.insert(QStringLiteral("title"), Agents::displayName(a));
        row.insert(QStringLiteral("status"), connected ? QStringLiteral("Connected")
                                             : present ? QStringLiteral("Found on this computer")
                                                       : QStringLiteral("Not found on this computer"));
        row.insert(QStringLiteral("connected"), connected);
        row.insert(QStringLiteral("present"), present);
        row.insert(QStringLiteral("button"), connected ? QStringLiteral("Remove")
                                             : present ? QStringLiteral("Add")
                                                       : QStringLiteral("Add anyway"));
        row.insert(QStringLiteral("symbol"), connected ? QStringLiteral("xmark") : QStringLiteral("plus"));
        row.insert(QStringLiteral("error"), errors_.value(key));
        rows.append(row);
    }
    return rows;
}

QString AgentsPaneModel::missingToolMessage()
{
    return QStringLiteral("The command-line tool isn't inside this copy of the app. Reinstall Kestrin.");
}

// Checks the program before linking to it, so a missing or non-executable tool throws instead of
// leaving a link that leads nowhere. Callers must catch: run and commandTapped turn the exception
// into the error text shown.
void AgentsPaneModel::installCommand()
{
    const QFileInfo tool(env_.toolPath);
    if (!tool.isFile() || !tool.isExecutable())
        throw FileError(missingToolMessage());
    CommandLineTool::installLink(env_.toolPath, env_.home);
}

void AgentsPaneModel::run(const QString& key, const std::function<void()>& action)
{
    // The old error goes first, so a retry that succeeds leaves none behind. Only exceptions
    // derived from std::exception are caught, and rebuild follows both outcomes.
    errors_.remove(key);
    try {
        action();
    } catch (const std::exception& e) {
        errors_.insert(key, describe(e));
    }
    rebuild();
}

void AgentsPaneModel::toggleAgent(const QString& key)
{
    const std::optional<Agent> agent = Agents::fromRawValue(key);
    if (!agent)
        return;
    // Read from disk at the click, not taken from the row shown, which may be out of date.
    const bool connected = AgentSetup::isConnected(*agent, env_.home);
    run(key, [&] {
        if (connected) {
            AgentSetup::disconnect(*agent, env_.home);
            return;
        }
        // The link comes first because the agent is given kCommandPath, the link's place, and not
        // the tool's own path. If it can't be made, the exception skips connect and the agent's
        // setup stays as it was. Removing needs neither the tool nor the link.
        installCommand();
        AgentSetup::connect(*agent, kCommandPath, env_.home);
    });
}

void AgentsPaneModel::setCopied(const QString& key)
{
    copied_ = key;
    Q_EMIT contentChanged();
    // Each copy clears whatever reads "Copied" two seconds later.
    QTimer::singleShot(2000, this, [this] {
        copied_.clear();
        Q_EMIT contentChanged();
    });
}

void AgentsPaneModel::copyInstructions()
{
    run(QStringLiteral("other"), [&] {
        // A failed install throws before the copy, so the clipboard keeps its content and "Copied"
        // isn't shown; the reason appears through otherError.
        installCommand();
        env_.copyText(AgentSetup::instructions(kCommandPath));
        setCopied(QStringLiteral("other"));
    });
}

void AgentsPaneModel::commandTapped()
{
    try {
        installCommand();
        errors_.remove(QStringLiteral("cmd"));
    } catch (const std::exception& e) {
        errors_.insert(QStringLiteral("cmd"), describe(e));
    }
    rebuild();
}

// Runs the tool's report command without blocking the window and copies what it prints. A tool
// that is missing, doesn't start, prints nothing or prints invalid UTF-8 gives the fallback text
// instead. The exit code isn't looked at, so output from a failing run is still copied.
QCoro::Task<void> AgentsPaneModel::copyDiagnostics()
{
    // The pane can be closed while the process runs. The process lives in the coroutine's frame,
    // not in the model, so after the waits the model may be touched only once self has been
    // checked.
    QPointer<AgentsPaneModel> self(this);
    QString report;
    const QFileInfo tool(env_.toolPath);
    if (tool.isFile() && tool.isExecutable()) {
        QProcess process;
        process.setProgram(env_.toolPath);
        process.setArguments({QStringLiteral("doctor"), QStringLiteral("--notes")});
        process.setStandardErrorFile(QProcess::nullDevice());
        auto started = qCoro(process).start();
        if (co_await std::move(started)) {
            // -1 means no time limit: the coroutine stays suspended until the process ends.
            auto finished = qCoro(process).waitForFinished(std::chrono::milliseconds(-1));
            co_await std::move(finished);
            const QByteArray bytes = process.readAllStandardOutput();
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // Decoding takes place as the result becomes a QString, so hasError is meaningful only
            // after this line.
            const QString text = utf8.decode(bytes);
            report = utf8.hasError() ? QString() : text;
        }
    }
    if (!self)
        co_return;
    env_.copyText(report.isEmpty() ? QStringLiteral("Diagnostics unavailable.") : report);
    setCopied(QStringLiteral("diag"));
}

void AgentsPaneModel::rerunSetup()
{
    if (env_.settings)
        env_.settings->setBool(QStringLiteral("onboarding.agents.done"), false);
}

QString AgentsPaneModel::hiddenLabel() const
{
    // Comes before the count, since a policy that hides everything need not list a single folder.
    if (policy_.hidesAll)
        return QStringLiteral("Hidden from AI and agents: every folder");
    // Counts the policy's entries, not the folders in the store: an entry whose folder is gone
    // still counts. One entry reads "1 folder", three read "3 folders".
    const qsizetype n = policy_.excludeFolders.size();
    if (n == 0)
        return QStringLiteral("Hide folders from AI and agents…");
    return QStringLiteral("Hidden from AI and agents: %1 folder%2").arg(n).arg(n == 1 ? "" : "s");
}

void AgentsPaneModel::setFoldersOpen(bool open)
{
    if (open == foldersOpen_)
        return;
    foldersOpen_ = open;
    Q_EMIT contentChanged();
}

void AgentsPaneModel::setFolderSearch(const QString& text)
{
    if (text == folderSearch_)
        return;
    folderSearch_ = text;
    Q_EMIT contentChanged();
}

// Ignores folderSearch_, so a search without matches can be told apart from a library without
// folders.
bool AgentsPaneModel::hasFolders() const { return store_ && !FolderInfo::list(store_->notes()).isEmpty(); }

// Runs on each contentChanged and so must not emit that signal itself, or it would call itself
// without end.
void AgentsPaneModel::refreshFolders()
{
    if (!store_) {
        folders_->setRows({});
        return;
    }
    QVariantList out;
    for (const FolderInfo& f : FolderInfo::list(store_->notes())) {
        if (!folderSearch_.isEmpty() && !f.name.contains(folderSearch_, Qt::CaseInsensitive))
            continue;
        QVariantMap row;
        row.insert(QStringLiteral("name"), f.name);
        row.insert(QStringLiteral("count"), f.count);
        // Asks the policy instead of looking the name up in excludeFolders, so a policy that hides
        // every folder marks each row as hidden.
        row.insert(QStringLiteral("hidden"), !policy_.allows(f.name));
        out.append(row);
    }
    folders_->setRows(std::move(out));
}

void AgentsPaneModel::changePolicy(const std::function<void(AccessPolicy&)>& change)
{
    // Made to what the file holds now. What a damaged file hid isn't known:
    // a change saved over it could show those folders, so the person repairs
    // it or moves it aside first.
    readPolicy();
    if (!damage_.isEmpty()) {
        policyError_ = QStringLiteral("Couldn't save that change: the access file can't be read as written.");
        Q_EMIT contentChanged();
        return;
    }
    // Worked on as a copy, so a failed save leaves policy_ alone. When the file is distrusted,
    // policy_ is the narrowed reading, and saving writes that, with only this one change on top.
    AccessPolicy changed = policy_;
    change(changed);
    try {
        env_.savePolicy(changed);
        policyError_.clear();
    } catch (const std::exception& e) {
        // Never show a switch that isn't saved: say so and show what is.
        policyError_ = QStringLiteral("Couldn't save that change: ") + describe(e);
    }
    readPolicy();
    Q_EMIT contentChanged();
}

void AgentsPaneModel::readPolicy()
{
    AccessPolicy::Reading reading = env_.readPolicy();
    // A file that can't be trusted gives only what narrows: its hidden
    // folders, with writing off and masking on.
    if (!reading.distrust.isEmpty()) {
        AccessPolicy narrowed;
        narrowed.excludeFolders = std::move(reading.policy.excludeFolders);
        reading.policy = std::move(narrowed);
    }
    policy_ = std::move(reading.policy);
    distrust_ = std::move(reading.distrust);
    damage_ = std::move(reading.damage);
    // Comes last so that damage overrides the narrowing above: hidden folders taken from an
    // unreadable file may be incomplete, so everything is hidden.
    if (!damage_.isEmpty())
        policy_ = AccessPolicy::hidingAll();
}

QString AgentsPaneModel::policyDistrust() const
{
    if (distrust_.isEmpty() && damage_.isEmpty())
        return {};
    QString shown = env_.policyPath;
    const QString home = QDir::homePath();
    // The slash keeps a longer name from matching: with home "/home/u", "/home/u/a" becomes "~/a"
    // while "/home/u2/a" stays whole.
    if (shown.startsWith(home + QLatin1Char('/')))
        shown = QLatin1Char('~') + shown.mid(home.size());
    if (!damage_.isEmpty())
        return QStringLiteral("Kestrin can't use %1: %2. Which folders it hides isn't known, so AI and agents see "
                              "none of your notes and can't add to them, and the kestrin command stops and says "
                              "why. Repair the file, or move it aside and choose the hidden folders again.")
            .arg(shown, damage_);
    return QStringLiteral("Kestrin can't trust %1: %2. Until it is a file of your own that no other account can "
                          "change, agents can't add to your notes and secrets are always masked for them; the "
                          "folders it hides stay hidden. Change any setting here to put a file of your own in its "
                          "place, or remove it and set these again.")
        .arg(shown, distrust_);
}

void AgentsPaneModel::setFolderHidden(const QString& name, bool hidden)
{
    changePolicy([&name, hidden](AccessPolicy& changed) {
        // Each entry is tried alone as a policy, and those that would hide this folder are
        // dropped, so hiding it twice leaves one entry. With A and B listed, hiding A gives B, A;
        // showing A gives B.
        QStringList kept;
        for (const QString& entry : std::as_const(changed.excludeFolders))
            if (AccessPolicy{{entry}, false, true}.allows(name))
                kept.append(entry);
        if (hidden)
            kept.append(name);
        changed.excludeFolders = kept;
    });
}

void AgentsPaneModel::setRedactSecrets(bool on)
{
    changePolicy([on](AccessPolicy& changed) { changed.redactSecrets = on; });
}

void AgentsPaneModel::setAllowWrite(bool on)
{
    changePolicy([on](AccessPolicy& changed) { changed.allowWrite = on; });
}

bool AgentsPaneModel::commandInstalled() const
{
    const std::optional<QString> target = CommandLineTool::linkTarget(env_.home);
    if (!target)
        return false;
    // A link whose target was moved or deleted counts as not installed, so the pane offers to
    // install again.
    const QFileInfo info(*target);
    return info.isFile() && info.isExecutable();
}

QString AgentsPaneModel::commandStatus() const
{
    if (!commandInstalled())
        return QStringLiteral("Installs ") + kCommandPath
               + QStringLiteral(" so `kestrin search …` works in a terminal.");
    QString line = QStringLiteral("Command installed: ") + kCommandPath;
    if (!CommandLineTool::isOnPath(env_.home, env_.pathVariable))
        line +=
            QStringLiteral(". Agents use this full path; add ~/.local/bin to your PATH to type `kestrin` yourself.");
    return line;
}

void AgentsPaneModel::openHelp()
{
    // The topic is set before the signal, so whoever opens help on it finds the agents topic
    // chosen.
    HelpCenter::shared().setTopic(HelpTopic::agents);
    Q_EMIT helpRequested();
}

} // namespace kestrin
