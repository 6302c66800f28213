// The world of the tool tests that reach the notes host: the real binary with
// kestrin-notes-host as its scripting host, the host's library in the test's
// own scratch folder, and a way to run the tool at a terminal (a pseudo
// terminal on standard input and output) the way a person does.
#pragma once

#include "ToolRun.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace kestrin::test {

class HostWorld : public ToolWorld {
public:
    HostWorld();

    QString storePath() const { return host.file("host/notes.json"); }
    QString hostLog() const { return host.file("host.log"); }
    QString scratch(const QString& name) const { return host.file(name); }

    // The host's full id of a short id ("p1" -> "x-coredata://TEST/ICNote/p1").
    static QString noteId(const QString& shortId);
    // Folders Notes (f-notes), Work (f-work) and Private (f-private).
    static QJsonArray standardFolders();
    // One note of the host's library, modified that many seconds before the
    // test program started.
    static QJsonObject note(const QString& shortId, const QString& folderId, const QString& html,
                            qint64 modifiedAgo = 600);

    void writeStore(const QJsonArray& folders, const QJsonArray& notes) const;
    // Takes the other world's data folder and host library as they stand (a
    // synced world prepared once, say), replacing this one's.
    void copyFrom(const HostWorld& other) const;
    QJsonArray storedNotes() const;
    // The stored note with that short id; empty when there is none.
    QJsonObject storedNote(const QString& shortId) const;

    // Makes the host fail: `times` is "once", "always" or a count; `op` limits
    // it to runs of one operation.
    void failWith(const QString& kind, const QString& times = "always", const QString& op = {});
    // Starts the tool with the host held at its whole-library read, and
    // returns once the host is there (false if it never got there); the
    // host goes on when the file `hold` is removed.
    [[nodiscard]] bool startHeldAtBulk(QProcess& tool, const QStringList& words, const QString& hold);
    // Writes access.json with the given switches and hidden folders.
    void writePolicy(bool allowWrite, bool redactSecrets, const QStringList& hidden = {}) const;

private:
    TempDir host;
};

// The tool's command line and the world's environment as execve takes them,
// kept alive by this object (built before a fork: no allocation after it).
class ExecLine {
public:
    ExecLine(ToolWorld& world, const QStringList& words);
    char* program() { return argv_.front(); }
    char* const* argv() { return argv_.data(); }
    char* const* envp() { return envp_.data(); }

private:
    std::vector<std::string> args_, env_;
    std::vector<char*> argv_, envp_;
};

// Runs kestrin with the world's data folder copied onto a disk of its own, a
// small tmpfs mounted in a mount namespace of the run's own (so nothing is
// left mounted), filled until `freeBytes` remain. The copy goes with the run.
// The status is 125 (and the reason in err) when no disk could be mounted.
ToolResult runOnFullDisk(ToolWorld& world, const QStringList& words, qint64 freeBytes);

// Runs kestrin with standard input and output on a pseudo terminal; what the
// tool wrote to either stream, as the terminal shows it (line feeds as "\r\n").
ToolResult runAtTerminal(ToolWorld& world, const QStringList& words);

} // namespace kestrin::test
