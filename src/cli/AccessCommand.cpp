// `kestrin access`: shows and changes what agents may see and do (hidden
// folders, writing, masking), in the access.json the application shares.
// Tightening is open to any caller; loosening needs a person at a terminal,
// so an agent that runs the tool cannot widen its own access.
#include "base/DataDir.h"
#include "text/CaseFold.h"
#include "notes/FolderInfo.h"
#include "notes/index/NotesDB.h"
#include "cli/AccessReport.h"
#include "cli/Commands.h"
#include "cli/IndexAccess.h"
#include "cli/NoteText.h"
#include "cli/Options.h"
#include "cli/Tool.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace kestrin::cli {

namespace {

// The folder names of every note in the index, hidden ones included; none
// when there is no index or it cannot be opened.
QStringList knownFolders()
{
    // An empty result means the names can't be checked, not that there are no folders: exclude()
    // then takes its operands as typed.
    if (!indexExists())
        return {};
    std::unique_ptr<NotesDB> db;
    try {
        db = std::make_unique<NotesDB>();
    } catch (const std::exception&) {
        return {};
    }
    QList<Note> notes;
    {
        // The lock covers only the read; the folder names are worked out from the local list after
        // it is released.
        std::lock_guard guard(db->lock);
        notes = db->allNotes();
    }
    QStringList names;
    for (const FolderInfo& f : FolderInfo::list(notes))
        names.append(f.name);
    return names;
}

// The first operand, or none for a bare "access write", so that parseOnOff gets to deal with a
// missing word and first() isn't called on an empty list.
std::optional<QString> firstWord(const QStringList& words)
{
    return words.isEmpty() ? std::nullopt : std::optional<QString>(words.first());
}

// Adds each operand to the hidden folders of `p`, which is the caller's unsaved copy. One unknown
// name fails the whole command, so the operands before it aren't saved either.
void exclude(AccessPolicy& p, const QStringList& operands, const QStringList& known)
{
    if (operands.isEmpty())
        fail(QStringLiteral("which folder? e.g. kestrin access exclude Finance"));
    for (const QString& operand : operands) {
        QString name = operand;
        // With an index, a name must match a known folder in any letter case, and the folder's own
        // spelling is stored: "finance" is kept as "Finance". With no names to check against, the
        // typed word is stored, so a folder can be hidden before the index exists.
        if (!known.isEmpty()) {
            const auto match = std::find_if(known.cbegin(), known.cend(), [&operand](const QString& k) {
                return text::equalsIgnoringCase(k, operand);
            });
            if (match == known.cend())
                fail(QStringLiteral("no folder called \u201C") + terminalText(operand)
                     + QStringLiteral("\u201D. See: kestrin folders"));
            name = *match;
        }
        // Hiding a folder twice leaves one entry. This comparison is exact, unlike the search
        // above, which has already settled the spelling when the folder is known.
        if (!p.excludeFolders.contains(name))
            p.excludeFolders.append(name);
    }
}

// Rebuilds the list without the entries an operand names, ignoring letter case, so every spelling
// of one folder goes at once. An operand that matches no entry changes nothing, and the remaining
// entries keep their order.
void include(AccessPolicy& p, const QStringList& operands)
{
    QStringList kept;
    for (const QString& entry : std::as_const(p.excludeFolders)) {
        const bool named = std::any_of(operands.cbegin(), operands.cend(),
                                       [&entry](const QString& o) { return text::equalsIgnoringCase(entry, o); });
        if (!named)
            kept.append(entry);
    }
    p.excludeFolders = kept;
}

// Both ends must be a terminal: with input or output piped or redirected, the caller doesn't count
// as a person.
bool atInteractiveTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

QString settingsFile() { return AccessPolicy::path(); }

} // namespace

// Changes are made to a copy of the policy, compared with the one in force, and written only at
// the end. A failure on the way, such as an unknown subcommand or folder, therefore leaves the
// settings file as it was.
void accessCommand(const CommandRequest& request)
{
    const QStringList known = knownFolders();
    AccessPolicy changed = policy();
    QStringList words = request.words;
    if (words.isEmpty()) {
        printLine(accessReport(changed, settingsFile()));
        return;
    }

    // takeFirst() also removes the subcommand from `words`, so the operands must be copied after
    // it.
    const QString sub = words.takeFirst();
    const QStringList operands = words;
    if (sub == QLatin1String("exclude"))
        exclude(changed, operands, known);
    else if (sub == QLatin1String("include"))
        include(changed, operands);
    else if (sub == QLatin1String("write"))
        changed.allowWrite = parseOnOff(firstWord(operands));
    else if (sub == QLatin1String("redact"))
        changed.redactSecrets = parseOnOff(firstWord(operands));
    else
        fail(QStringLiteral("unknown: access ") + terminalText(sub)
             + QStringLiteral(". Try: access, access exclude <folder>, access include <folder>, access write on|off, "
                              "access redact on|off"));

    // This must stay ahead of save(), while policy() still gives the settings to compare with.
    // "access write off" passes from a script; "access write on" needs a terminal, unless writing
    // is already on, since then nothing is loosened.
    if (loosens(policy(), changed) && !atInteractiveTerminal())
        fail(QStringLiteral("only a person can widen what agents may do. Change it in Kestrin's Settings \u2192 "
                            "Agents, or run this command yourself in a terminal."));

    try {
        changed.save();
    } catch (const std::exception& e) {
        fail(QStringLiteral("couldn't save: ") + QString::fromUtf8(e.what()));
    }
    // Reached only once the save has succeeded, and made from the changed copy, so it shows the
    // new settings.
    printLine(accessReport(changed, settingsFile()));
}

} // namespace kestrin::cli
