// The notes host world and the terminal runner of the tool tests.
#include "cmd_world.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrin::test {

// Gives each test a notes host with its own store and log, and runs the tool in settings a plain
// run doesn't offer: held midway, at a terminal or on a full disk. Settings reach the programs
// through the environment, so they must be in place before a run starts. Failure, delay and reply
// settings are cleared first, so values already there don't reach the host. The store is one JSON
// file that writeStore replaces and storedNotes reads back.
HostWorld::HostWorld()
{
    for (const char* name :
         {"KESTRIN_NOTES_HOST_FAIL", "KESTRIN_NOTES_HOST_FAIL_TIMES", "KESTRIN_NOTES_HOST_FAIL_OP",
          "KESTRIN_NOTES_HOST_FAIL_AFTER", "KESTRIN_NOTES_HOST_DELAY_MS", "KESTRIN_NOTES_HOST_REPLY"})
        environment().remove(QString::fromLatin1(name));
    environment().insert("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host"));
    environment().insert("KESTRIN_NOTES_HOST_STORE", storePath());
    environment().insert("KESTRIN_NOTES_HOST_LOG", hostLog());
    // No ~/.local/bin on it, so connect and doctor add their PATH remarks.
    environment().insert("PATH", "/usr/bin:/bin");
}

bool HostWorld::startHeldAtBulk(QProcess& tool, const QStringList& words, const QString& hold)
{
    // The file exists before the tool starts. Nothing here removes it; that is left to the caller.
    QFile(hold).open(QIODevice::WriteOnly);
    // A copy, so later runs in this world aren't held.
    QProcessEnvironment env = environment();
    env.insert("KESTRIN_NOTES_HOST_HOLD", hold);
    tool.setProcessEnvironment(env);
    QFile log(hostLog());
    // Taken before the start, so that lines of earlier runs don't count and a quick new one isn't
    // missed: with 900 bytes logged, the search begins at byte 900.
    const qint64 logged = log.exists() ? log.size() : 0;
    tool.start(programPath("kestrin"), words);
    const QRegularExpression held(QStringLiteral(" held \\d+ bulk"));
    return waitUntil(
        [&] {
            // Opened afresh at each try; a log that doesn't exist yet just means another try.
            QFile f(hostLog());
            if (!f.open(QIODevice::ReadOnly) || !f.seek(logged))
                return false;
            return held.match(QString::fromUtf8(f.readAll())).hasMatch();
        },
        120000);
}

QString HostWorld::noteId(const QString& shortId) { return "x-coredata://TEST/ICNote/" + shortId; }

QJsonArray HostWorld::standardFolders()
{
    return {QJsonObject{{"id", "f-notes"}, {"name", "Notes"}}, QJsonObject{{"id", "f-work"}, {"name", "Work"}},
            QJsonObject{{"id", "f-private"}, {"name", "Private"}}};
}

// The age is in seconds, and a note is created a day before it is modified: 3600 gives modified an
// hour ago and created 90000 seconds ago.
QJsonObject HostWorld::note(const QString& shortId, const QString& folderId, const QString& html, qint64 modifiedAgo)
{
    // One moment for the whole test program, so a note written twice with the
    // same age is unchanged for a sync.
    static const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    const auto iso = [](const QDateTime& d) { return d.toString(Qt::ISODateWithMs); };
    return {{"id", noteId(shortId)},
            {"folderId", folderId},
            {"html", html},
            {"created", iso(now.addSecs(-modifiedAgo - 86400))},
            {"modified", iso(now.addSecs(-modifiedAgo))}};
}

// Replaces the whole store, so notes to be kept must be passed again.
void HostWorld::writeStore(const QJsonArray& folders, const QJsonArray& notes) const
{
    QDir().mkpath(host.file("host"));
    QFile f(storePath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(QJsonObject{{"storeId", "TEST"}, {"nextId", 500}, {"folders", folders}, {"notes", notes}})
                    .toJson());
}

// Takes the data folder and the host's folder together, so the synced library and the store still
// match. Environment settings aren't copied.
void HostWorld::copyFrom(const HostWorld& other) const
{
    for (const auto& [from, to] :
         {std::pair{other.dataDir(), dataDir()}, std::pair{other.host.file("host"), host.file("host")}}) {
        // Otherwise files found only in this world would survive the copy.
        QDir(to).removeRecursively();
        if (!copyFolder(from, to))
            ADD_FAILURE() << "could not copy " << from.toStdString();
    }
}

// A store that is missing, unreadable or not JSON gives an empty array, the same as one without
// notes.
QJsonArray HostWorld::storedNotes() const
{
    QFile f(storePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("notes").toArray();
}

// Takes the short id, as note() does; an empty object means no such note.
QJsonObject HostWorld::storedNote(const QString& shortId) const
{
    for (const QJsonValue& v : storedNotes())
        if (v.toObject().value("id").toString() == noteId(shortId))
            return v.toObject();
    return {};
}

// Holds for later runs too. An empty op removes the one an earlier call may have set.
void HostWorld::failWith(const QString& kind, const QString& times, const QString& op)
{
    environment().insert("KESTRIN_NOTES_HOST_FAIL", kind);
    environment().insert("KESTRIN_NOTES_HOST_FAIL_TIMES", times);
    if (op.isEmpty())
        environment().remove("KESTRIN_NOTES_HOST_FAIL_OP");
    else
        environment().insert("KESTRIN_NOTES_HOST_FAIL_OP", op);
}

void HostWorld::writePolicy(bool allowWrite, bool redactSecrets, const QStringList& hidden) const
{
    const QJsonObject o{{"allowWrite", allowWrite},
                        {"redactSecrets", redactSecrets},
                        {"excludeFolders", QJsonArray::fromStringList(hidden)}};
    writePolicyFile(QJsonDocument(o).toJson());
}

ExecLine::ExecLine(ToolWorld& world, const QStringList& words)
{
    args_.push_back(programPath("kestrin").toStdString());
    for (const QString& w : words)
        args_.push_back(w.toStdString());
    for (const QString& kv : world.environment().toStringList())
        env_.push_back(kv.toStdString());
    // Pointers are taken only once all strings are in place: a growing vector moves its strings,
    // and short ones keep their text inside the object.
    for (std::string& s : args_)
        argv_.push_back(s.data());
    argv_.push_back(nullptr);
    for (std::string& s : env_)
        envp_.push_back(s.data());
    envp_.push_back(nullptr);
}

ToolResult runAtTerminal(ToolWorld& world, const QStringList& words)
{
    // Built before the fork, so the child needn't allocate memory, which can deadlock if another
    // thread held the allocator's lock.
    ExecLine line(world, words);

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {};
    // When execve fails, _exit gives status 127 without running the test program's exit handlers
    // or flushing its buffers a second time.
    if (pid == 0) {
        ::execve(line.program(), line.argv(), line.envp());
        ::_exit(127);
    }
    QByteArray out;
    char buf[4096];
    bool silent = false;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // Thirty seconds without output, counted anew after each read, not a limit on the whole
        // run.
        if (::poll(&p, 1, 30000) <= 0) {
            silent = true;
            break;
        }
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
        else if (n == 0 || errno != EINTR)
            break; // EIO once the child has closed the terminal
    }
    ::close(master);
    int status = 0;
    if (silent)
        ::kill(pid, SIGKILL); // don't hang the test
    ::waitpid(pid, &status, 0);
    ToolResult r;
    // A child killed for its silence counts as crashed too, with status -1.
    r.crashed = !WIFEXITED(status);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Output and errors share the terminal and arrive mixed here, so err stays empty. Decoding
    // waits until the end, as a read may split a UTF-8 character.
    r.rawOut = out;
    r.out = QString::fromUtf8(out);
    return r;
}

// Fills a small disk until about freeBytes are left: with 8000000 available and 4096 asked for,
// the filler takes 7995904. The tool works on a copy, so the world's own data folder stays as it
// was. A refused mount ends with 125 before the tool starts.
ToolResult runOnFullDisk(ToolWorld& world, const QStringList& words, qint64 freeBytes)
{
    // Inside the namespace: the disk mounted over an empty folder, the data
    // folder copied onto it, the rest filled, then the tool in its place.
    static const char* const kScript = "set -e\n"
                                       "disk=$1 data=$2 free=$3; shift 3\n"
                                       "mount -t tmpfs -o size=8m kestrin-full-disk \"$disk\" || exit 125\n"
                                       "cp -a \"$data\"/. \"$disk\"/\n"
                                       "avail=$(df --output=avail -B1 \"$disk\" | tail -n 1)\n"
                                       "head -c $((avail - free)) /dev/zero > \"$disk/filler\"\n"
                                       "exec \"$@\"\n";
    const QString disk = QDir(QFileInfo(world.dataDir()).path()).filePath("full-disk");
    QDir().mkpath(disk);
    QStringList args;
    // Root mounts in a namespace of its own; anyone else as root of a user namespace.
    if (::geteuid() != 0)
        args << "--user"
             << "--map-root-user";
    // The second "sh" is the script's $0, so disk, data and free are $1 to $3; after the shift,
    // the program and its words remain for exec.
    args << "--mount"
         << "--propagation"
         << "private"
         << "sh"
         << "-c" << kScript << "sh" << disk << world.dataDir() << QString::number(freeBytes) << programPath("kestrin");
    args += words;
    QProcessEnvironment env = world.environment();
    env.insert("KESTRIN_DATA_DIR", disk);
    const ProcessResult p = runProgram("unshare", args, env);
    // Since exec puts the tool in the shell's place, the exit code and crash seen here are the
    // tool's own.
    return {p.exitCode, p.crashed, QString::fromUtf8(p.out), QString::fromUtf8(p.err), p.out};
}

} // namespace kestrin::test
