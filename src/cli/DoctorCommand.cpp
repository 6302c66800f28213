// `kestrin doctor`: a health report of everything the tool and its agents
// depend on, printed line by line as each check finishes. Every problem is a
// line of the report; the command itself never fails.
#include "base/Background.h"
#include "base/Settings.h"
#include "base/SettingsFile.h"
#include "notes/FolderInfo.h"
#include "notes/LeftOutFile.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/bridge/NotesHost.h"
#include "notes/index/IndexDamaged.h"
#include "notes/index/IndexTooNew.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "privacy/AgentSetup.h"
#include "privacy/CommandLineTool.h"
#include "models/KeyStore.h"
#include "models/OpenRouter.h"
#include "cli/AgentWords.h"
#include "cli/Commands.h"
#include "cli/DoctorReport.h"
#include "cli/IndexAccess.h"
#include "cli/NoteText.h"
#include "cli/NotesProbe.h"
#include "cli/Tool.h"

#include <QFileInfo>

#include <memory>
#include <mutex>

namespace kestrin::cli {

namespace {

// The index's line; returns the files the last sync left out.
QList<LeftOutFile> indexLine()
{
    const QString label = QStringLiteral("Index");
    const QString notBuilt = QStringLiteral("not built yet: open the Kestrin app once and let it finish indexing");
    // A missing index is answered before `NotesDB` is opened at all.
    if (!indexExists()) {
        reportLine(false, label, notBuilt);
        return {};
    }
    const QString damaged = QStringLiteral("damaged: run kestrin sync to set it aside and build a new one");
    std::unique_ptr<NotesDB> db;
    try {
        // Handlers are tried in order, so the two specific ones stand before the `std::exception`
        // one, which would otherwise take any error derived from it and report it as "not built
        // yet".
        db = std::make_unique<NotesDB>();
    } catch (const IndexDamaged&) {
        reportLine(false, label, damaged);
        return {};
    } catch (const IndexTooNew& e) {
        reportLine(false, label, e.message());
        return {};
    } catch (const std::exception&) {
        reportLine(false, label, notBuilt);
        return {};
    }
    QList<Note> notes;
    bool sound = false;
    QList<LeftOutFile> leftOut;
    {
        // One lock covers the notes, the integrity check and the left-out list, so the line
        // describes a single state of the index. The results are declared outside the block
        // because they are used after the lock is released.
        std::lock_guard guard(db->lock);
        notes = db->allNotes();
        // Either sign is enough to call the index damaged. `isDamaged` is asked only once the
        // integrity check has passed.
        sound = db->checkIntegrity() && !db->isDamaged();
        leftOut = LeftOutFile::fromJson(db->meta(QLatin1String(Indexer::kLeftOutKey)).value_or(QString()).toUtf8());
    }
    // The list read from a damaged index is dropped along with its notes, so the report then has
    // no "Left out" part.
    if (!sound) {
        reportLine(false, label, damaged);
        return {};
    }
    const qsizetype folders = FolderInfo::list(notes).size();
    // An index that opens well but holds no notes is still marked as a problem, with its count of
    // 0 and its age shown.
    reportLine(!notes.isEmpty(), label,
               QStringLiteral("%1 notes in %2 folders \u00B7 ").arg(notes.size()).arg(folders) + indexAgeLine(*db));
    return leftOut;
}

// With no stored key the line is printed at once and nothing is sent. Otherwise the key is tried
// with OpenRouter, and an exception from that check becomes the text of the line and doesn't end
// the report.
QCoro::Task<> keyLine()
{
    const QString label = QStringLiteral("OpenRouter key");
    const QString key = KeyStore::load();
    if (key.isEmpty()) {
        reportLine(false, label, QStringLiteral("missing: add it in the app (first screen, or Settings)"));
        co_return;
    }
    QString problem;
    try {
        QCoro::Task<void> check = OpenRouter::checkKey(key);
        co_await check;
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    if (problem.isEmpty())
        reportLine(true, label, QStringLiteral("present and accepted"));
    else
        reportLine(false, label, QStringLiteral("present but ") + problem);
}

// How many notes the index holds; none when it can't be read.
qsizetype indexedNotes()
{
    if (!indexExists())
        return 0;
    try {
        NotesDB db;
        // Declared after `db`, so the lock is released before the database it belongs to is
        // destroyed. The size is taken while the lock is still held.
        std::lock_guard guard(db.lock);
        return db.allNotes().size();
    } catch (const std::exception&) {
        return 0;
    }
}

// The notes folder, when one is the library: there, readable, holding notes
// where the index has some, and fit to be one.
void notesFolderLine()
{
    const QString label = QStringLiteral("Notes folder");
    // The settings file matters only when no override supplies the folder. If it can't be read,
    // that is the whole line, as no folder can be judged from it.
    if (!NotesFolderSetting::isOverridden())
        if (const QString unreadable = SettingsFile::unreadableMessage(Settings::shared().filePath());
            !unreadable.isEmpty()) {
            reportLine(false, label, unreadable);
            return;
        }
    const QString folder = NotesFolderSetting::configured();
    // Without a notes folder there is nothing to check, and the report has no such line.
    if (folder.isEmpty())
        return;
    QString value = withTilde(folder);
    if (NotesFolderSetting::isOverridden())
        value += QStringLiteral(" (from KESTRIN_NOTES_FOLDER)");
    // The first test that fails gives the only line, so each later test can rely on the ones
    // before it. The index is opened for its count only when the folder has passed the others. A
    // folder without notes is a problem only if the index has some: with 812 indexed it is
    // reported, with 0 it is marked well.
    const QFileInfo info(folder);
    if (!info.isDir())
        reportLine(false, label,
                   value + QStringLiteral(": no such folder. Choose it again: kestrin config notes-folder PATH"));
    else if (!info.isReadable() || !info.isExecutable())
        reportLine(false, label, value + QStringLiteral(": can't be read"));
    else if (const QString why = NotesFolderSetting::refusal(folder); !why.isEmpty())
        reportLine(false, label, why);
    else if (const qsizetype held = indexedNotes(); held > 0 && !NotesFolderSetting::holdsNotes(folder))
        reportLine(false, label, NotesFolderSetting::emptyMessage(folder, held));
    else
        reportLine(true, label, value);
}

// Each file the last sync left out, with why, under a line that counts them.
void leftOutLines(const QList<LeftOutFile>& files)
{
    if (files.isEmpty())
        return;
    reportLine(false, QStringLiteral("Left out"),
               files.size() == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files.size()));
    // Lines the names up with the values above: two spaces, the mark, one space and a label of 16
    // characters make 20. It has to change together with `kLabelWidth` in DoctorReport.cpp.
    const QString indent(20, u' ');
    for (const LeftOutFile& f : files)
        printLine(indent + terminalText(f.name) + QStringLiteral(": ") + terminalText(f.reason));
}

// Without `--notes` the store isn't contacted, and the line is marked as information, since an
// unchecked store is not a problem.
QCoro::Task<> notesLine(bool probe)
{
    const QString label = QStringLiteral("Notes store");
    if (!probe) {
        infoLine(label, QStringLiteral("not checked (run: kestrin doctor --notes)"));
        co_return;
    }
    // Blocks a worker thread for up to the probe's deadline.
    auto run = [program = NotesHost::program()] { return probeNotes(program); };
    // The program was looked up on this thread, when the lambda was made, so the worker runs only
    // the probe. The report waits here for the result, which keeps its lines in order.
    QCoro::Task<ProbeResult> probing = Background::run(std::move(run));
    const ProbeResult result = co_await probing;
    reportLine(result.ok, label, result.value);
}

// Takes two steps: there must be a link, and what it leads to must be an executable file. A link
// whose target has been deleted passes the first step and fails the second.
bool linkWorks(const QString& home)
{
    if (!CommandLineTool::linkTarget(home))
        return false;
    const QFileInfo destination(CommandLineTool::linkPath(home)); // follows the link
    return destination.isFile() && destination.isExecutable();
}

// Being off PATH adds a remark but keeps the line marked as well, because agents call the tool by
// its full path.
void commandLine(const QString& home)
{
    const QString label = QStringLiteral("Command");
    if (!linkWorks(home)) {
        reportLine(false, label, QStringLiteral("not set up: run kestrin connect"));
        return;
    }
    QString value = QStringLiteral("~/.local/bin/kestrin");
    if (!CommandLineTool::isOnPath(home, CommandLineTool::pathVariable()))
        value += QStringLiteral(" (not on PATH; agents use the full path)");
    reportLine(true, label, value);
}

// Only an agent that is installed but not connected counts as a problem, and its line ends with
// the command to run, using the name `connect` takes. An agent that isn't on this computer is mere
// information. The connection is tested first, so instructions in place are reported as connected
// whatever `isInstalled` would say.
void agentLines(const QString& home)
{
    for (Agent a : Agents::all()) {
        const QString title = Agents::displayName(a);
        if (AgentSetup::isConnected(a, home))
            reportLine(true, title, QStringLiteral("connected"));
        else if (AgentSetup::isInstalled(a, home))
            reportLine(false, title, QStringLiteral("found, not connected: kestrin connect ") + Agents::rawValue(a));
        else
            infoLine(title, QStringLiteral("not found"));
    }
}

} // namespace

// Takes the request by value, as a coroutine may outlive its caller's copy. The checks run one
// after another, each awaited before the next, so lines appear in a fixed order.
QCoro::Task<> doctorCommand(CommandRequest request)
{
    const bool probe = request.flag(QStringLiteral("--notes"));
    printLine(headingLine(toolVersion()));
    printLine(QStringLiteral("App: ") + withTilde(executablePath()) + QLatin1Char('\n'));

    // Read together with the index but printed only after the notes folder's line, so the list is
    // held across the key check.
    const QList<LeftOutFile> leftOut = indexLine();
    QCoro::Task<> key = keyLine();
    co_await key;
    notesFolderLine();
    leftOutLines(leftOut);
    QCoro::Task<> notes = notesLine(probe);
    co_await notes;
    const QString home = AgentSetup::homeDirectory();
    // Without a home folder the link and the agents' files have no path to look under, so one
    // problem line stands in for both checks.
    if (home.isEmpty()) {
        reportLine(false, QStringLiteral("Command"), noHomeMessage());
    } else {
        commandLine(home);
        agentLines(home);
    }
    // When there is a reason to distrust the policy, that reason takes the place of the summary,
    // so no access rules are shown as if they held.
    if (const QString distrust = untrustedPolicy(); !distrust.isEmpty())
        reportLine(false, QStringLiteral("Access"), distrust);
    else
        infoLine(QStringLiteral("Access"), accessSummary(policy()));
}

} // namespace kestrin::cli
