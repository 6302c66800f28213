// Where our programs and shipped resources live. Installed, the programs sit in
// <prefix>/lib/kestrin/ and resources in <prefix>/share/kestrin/; the build tree
// mirrors that. A program that runs from elsewhere (a test, a benchmark) uses
// the build tree's folders.
#pragma once

#include <QString>

namespace kestrin::InstallLayout {

// The folder holding our programs (Kestrin, kestrin and the stand-in programs).
QString programDir();
// The folder holding our resources (demo-notes.json, the sentence model).
QString shareDir();
// A resource inside shareDir(), such as "sentence-model" or "demo-notes.json".
QString resourcePath(const QString& name);

// The rule, given the running program's folder and the build tree's folders:
// the installed layout when <programFolder>/../../share/kestrin exists.
struct Folders {
    QString programDir;
    QString shareDir;
};
Folders resolve(const QString& runningProgramDir, const QString& buildProgramDir, const QString& buildShareDir);

} // namespace kestrin::InstallLayout
