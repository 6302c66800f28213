// Running the real `kestrin` binary in a world of its own: a fresh data
// folder, home and configuration folder per test, English in UTC.
#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kestrin::test {

struct ToolResult {
    int status = -1;
    bool crashed = false;
    QString out;
    QString err;
    QByteArray rawOut;
};

class ToolWorld {
public:
    ToolWorld();

    QString dataDir() const { return tmp.file("data"); }
    QString homeDir() const { return tmp.file("home"); }
    // XDG_CONFIG_HOME: the settings are in its "Kestrin" folder.
    QString configDir() const { return tmp.file("config"); }
    QProcessEnvironment& environment() { return env; }

    // Runs kestrin with the words and, when given, bytes on standard input.
    ToolResult run(const QStringList& words, const QByteArray& input = {}) const;
    // Runs kestrin once for each command line, several side by side, and
    // answers the results in the same order. For commands that only read.
    QList<ToolResult> runAll(const QList<QStringList>& commands) const;
    // Writes a file into the data folder (created when missing).
    void writeDataFile(const QString& name, const QByteArray& bytes) const;
    // The access policy's file, beside the settings (not in the data folder).
    QString policyPath() const { return configDir() + "/Kestrin/access.json"; }
    void writePolicyFile(const QByteArray& bytes) const;

private:
    TempDir tmp;
    QProcessEnvironment env;
};

} // namespace kestrin::test
