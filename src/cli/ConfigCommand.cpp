// `kestrin config notes-folder [PATH | --clear]`: shows or sets the folder
// of Markdown and text files that is the notes library (the `notesFolder`
// setting the app shares). A new folder is a new library: the next sync
// indexes its notes and drops the old ones.
#include "base/Settings.h"
#include "base/SettingsFile.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "cli/AgentWords.h"
#include "cli/Commands.h"
#include "cli/NoteText.h"
#include "cli/Tool.h"

#include <QFileInfo>

namespace kestrin::cli {

namespace {

const QString kUsage = QStringLiteral("usage: kestrin config notes-folder [PATH | --clear]");

// Reads only, and stores nothing. When both the override and the setting are absent, the folder is
// empty and the notes host's own store is named instead.
void showFolder()
{
    // A settings file that can't be read ends the command here, before a folder, or the lack of
    // one, is reported from it. With the override in force the setting doesn't decide the folder,
    // so the file isn't looked at.
    if (!NotesFolderSetting::isOverridden())
        if (const QString unreadable = SettingsFile::unreadableMessage(Settings::shared().filePath());
            !unreadable.isEmpty())
            fail(unreadable);
    const QString folder = NotesFolderSetting::configured();
    if (folder.isEmpty()) {
        printLine(QStringLiteral("No notes folder: the notes host serves its own store. Set one with: kestrin config "
                                 "notes-folder ~/Notes"));
        return;
    }
    QString line = withTilde(folder);
    if (NotesFolderSetting::isOverridden())
        line += QStringLiteral(" (from KESTRIN_NOTES_FOLDER)");
    printLine(line);
}

} // namespace

// Since `fail` ends the process, each check guards all the lines below it. The checks of a new
// folder come before `store`, so a refused path leaves the setting as it was.
void configCommand(const CommandRequest& request)
{
    QStringList words = request.words;
    if (words.isEmpty() || words.first() != QLatin1String("notes-folder"))
        fail(kUsage);
    words.removeFirst();
    // Clearing takes no path: `notes-folder --clear ~/Notes` gets the usage line, and nothing is
    // stored.
    if (request.flag(QStringLiteral("--clear"))) {
        if (!words.isEmpty())
            fail(kUsage);
        NotesFolderSetting::store(QString());
        printLine(QStringLiteral("No notes folder: the notes host serves its own store."));
        return;
    }
    if (words.isEmpty()) {
        showFolder();
        return;
    }
    // An unquoted path with a space arrives as two words: `~/My Notes` gets the usage line here,
    // where taking the first word alone would go on with `~/My`.
    if (words.size() > 1)
        fail(kUsage);
    const QString folder = NotesFolderSetting::expand(words.first());
    const QFileInfo info(folder);
    // False for a path that doesn't exist and for one that is a plain file, so both get this
    // message.
    if (!info.isDir())
        fail(QStringLiteral("no folder at %1").arg(terminalText(withTilde(folder))));
    // On Unix, listing a folder takes read permission and reaching the files in it takes execute
    // permission, so both are needed.
    if (!info.isReadable() || !info.isExecutable())
        fail(QStringLiteral("%1 can't be read").arg(terminalText(withTilde(folder))));
    if (const QString why = NotesFolderSetting::refusal(folder); !why.isEmpty())
        fail(terminalText(why));
    // Asked before `store`, which sets an unreadable file aside and starts a new one. Asked
    // afterwards, it would look at the new file and the notice below would be lost.
    const QString unreadable = SettingsFile::problem(Settings::shared().filePath());
    NotesFolderSetting::store(folder);
    if (!unreadable.isEmpty())
        notice(
            QStringLiteral("settings.json couldn't be read (%1); it is kept as %2, and a new one holds this setting.")
                .arg(unreadable, withTilde(SettingsFile::keptAside(Settings::shared().filePath()))));
    // Shows the setting as read back after storing, not the word that was typed.
    printLine(
        QStringLiteral("Notes folder: %1. Run kestrin sync to index it.").arg(withTilde(NotesFolderSetting::stored())));
    if (NotesFolderSetting::isOverridden())
        notice(QStringLiteral("KESTRIN_NOTES_FOLDER is set and wins over the setting while it is."));
}

} // namespace kestrin::cli
