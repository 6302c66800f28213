// The two launch switches both programs obey: demo mode (the sample library in
// place of the notes library, and a data folder of its own) and no-sync. Each is read
// once per process, from the whole command line and the environment.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace kestrin::Demo {

// "--demo" anywhere among the arguments, or KESTRIN_DEMO exactly "1".
bool isOn();
// "--no-sync" anywhere among the arguments, or KESTRIN_NO_SYNC exactly "1".
bool noSync();

// The rule behind both switches: a whole argument equal to `word`, or the
// variable present with the value "1".
bool switchIsOn(const QStringList& arguments, const QMap<QString, QString>& environment, const QString& word,
                const QString& variable);

// The process's arguments (from /proc/self/cmdline, so they are available
// before any application object exists) and its environment at first use.
const QStringList& processArguments();
const QMap<QString, QString>& environmentSnapshot();

} // namespace kestrin::Demo
