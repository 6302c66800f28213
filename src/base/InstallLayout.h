// Where our programs and shipped resources live. Installed, the programs sit in
// <prefix>/lib/kestrin/ and resources in <prefix>/share/kestrin/, with the
// link <prefix>/bin/kestrin, the desktop entry
// <prefix>/share/applications/kestrin.desktop and the icon in
// <prefix>/share/icons/hicolor/; the build tree mirrors the first two. A
// program that runs from elsewhere (a test, a benchmark) uses the build tree's
// folders.
#pragma once

#include <QString>
#include <QStringList>

namespace kestrin::InstallLayout {

// The folder holding our programs (Kestrin, kestrin and the stand-in programs).
QString programDir();
// The folder holding our resources (demo-notes.json, the sentence model).
QString shareDir();
// A resource inside shareDir(), such as "sentence-model" or "demo-notes.json".
QString resourcePath(const QString& name);

// The application's id: its desktop entry's name and its icon's name.
inline constexpr const char* kAppId = "kestrin";

// Whether the running program is an installed copy rather than one in the
// build tree (or run from elsewhere, which uses the build tree).
bool isInstalled();
// The installed desktop entry, <prefix>/share/applications/kestrin.desktop;
// empty when not installed or the entry is missing.
QString desktopEntryPath();

// The folders of the user's data, which no install or update may reach:
// the data folder (index, key, backups, update log), the settings folder,
// the notes host's store and the reminders folder.
QStringList userDataFolders();

// The rule, given the running program's folder and the build tree's folders:
// the layout beside the program when <programFolder>/../../share/kestrin
// exists, else the build tree's. A build tree is told from an install by the
// CMakeCache.txt at its top, two levels above its program folder.
struct Folders {
    QString programDir;
    QString shareDir;
    bool installed = false;
};
Folders resolve(const QString& runningProgramDir, const QString& buildProgramDir, const QString& buildShareDir);

} // namespace kestrin::InstallLayout
