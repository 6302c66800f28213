// Running the installer script's recovery at start, and telling what it left.
#include "update/UpdateRecovery.h"

#include "update/AppManifest.h"
#include "update/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kestrin::UpdateRecovery {

namespace {

// The script's statuses for an update it had to leave as it is.
constexpr int kOldInPlace = 3;
constexpr int kNewInPlace = 4;
constexpr int kHalfSwapped = 5;
constexpr int kJournalDamaged = 6;

Outcome& lastOutcome()
{
    static Outcome outcome;
    return outcome;
}

// Whether every file the manifest in place lists holds what it lists: the
// only way to know the version when the journal can't tell.
bool manifestHolds(const QString& prefix, const AppManifest& manifest)
{
    if (!manifest.files)
        return false;
    for (const AppManifest::File& f : *manifest.files) {
        const QString path = QDir(prefix).filePath(f.path);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        if (f.isLink()) {
            if (!S_ISLNK(st.st_mode))
                return false;
            continue;
        }
        if (!S_ISREG(st.st_mode) || st.st_size != f.size || AppManifest::fileDigest(path) != f.sha256)
            return false;
    }
    return true;
}

} // namespace

QString journalPath(const QString& prefix)
{
    return QDir(prefix).filePath(QStringLiteral("share/kestrin/update.journal"));
}

QString defaultLogPath()
{
    QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (root.isEmpty())
        root = QDir::homePath() + QStringLiteral("/.local/share");
    return root + QStringLiteral("/Kestrin/update.log");
}

Outcome outcomeOf(int status, const QString& prefix)
{
    Outcome o;
    if (status != kOldInPlace && status != kNewInPlace && status != kHalfSwapped && status != kJournalDamaged)
        return o;
    o.kind = Outcome::Kind::leftAsItIs;
    const std::optional<AppManifest> manifest = AppManifest::read(prefix);
    // The manifest is the last file an update swaps: while the journal says
    // one version is whole, the manifest in place is that version's.
    o.whole = status != kHalfSwapped && manifest && (status != kJournalDamaged || manifestHolds(prefix, *manifest));
    o.version = o.whole ? manifest->version : QString();
    const QString where = QDir::toNativeSeparators(prefix);
    if (status == kJournalDamaged) {
        o.notice = o.whole ? QStringLiteral("An update of Kestrin in %1 was cut short and its journal is damaged, so "
                                            "it can't be finished. Version %2 is whole and runs meanwhile; reinstall "
                                            "Kestrin to clear this.")
                                 .arg(where, o.version)
                           : QStringLiteral("An update of Kestrin in %1 was cut short and its journal is damaged, so "
                                            "Kestrin's files there are half updated. Reinstall Kestrin.")
                                 .arg(where);
    } else {
        o.notice = o.whole ? QStringLiteral("An update of Kestrin in %1 was cut short, and this account can't write "
                                            "there to finish it. Version %2 is whole and runs meanwhile; ask your "
                                            "administrator to start Kestrin once.")
                                 .arg(where, o.version)
                           : QStringLiteral("An update of Kestrin in %1 was cut short half way, and this account "
                                            "can't write there to finish it. Ask your administrator to start Kestrin "
                                            "once, or reinstall Kestrin.")
                                 .arg(where);
    }
    return o;
}

const Outcome& last() { return lastOutcome(); }

Outcome finishInterrupted(const QString& programDir, const QString& logPath)
{
    const QString prefix = QDir::cleanPath(programDir + QStringLiteral("/../.."));
    const QString journal = journalPath(prefix);
    if (!QFileInfo::exists(journal) && !QFileInfo::exists(journal + QStringLiteral(".tmp")))
        return lastOutcome() = Outcome{};
    const QString script = QDir(programDir).filePath(QLatin1String(UpdateInstaller::kScriptName));
    if (!QFileInfo(script).isFile())
        return lastOutcome() = Outcome{};
    if (!logPath.isEmpty())
        QDir().mkpath(QFileInfo(logPath).absolutePath());

    // Spawned and waited for directly: this runs before the program has set
    // up anything else, the application object included.
    const QByteArray sh = "/bin/sh";
    const QByteArray scriptBytes = QFile::encodeName(script);
    const QByteArray mode = "--recover";
    const QByteArray prefixBytes = QFile::encodeName(prefix);
    const QByteArray logBytes = QFile::encodeName(logPath);
    char* argv[] = {const_cast<char*>(sh.constData()),       const_cast<char*>(scriptBytes.constData()),
                    const_cast<char*>(mode.constData()),     const_cast<char*>(prefixBytes.constData()),
                    const_cast<char*>(logBytes.constData()), nullptr};
    // The script writes to the log itself; where it can't (a home it may
    // not write), its lines must not land in this program's output, which
    // agents read.
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, sh.constData(), &quiet, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return lastOutcome() = Outcome{};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return lastOutcome() = Outcome{};
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Outcome o = outcomeOf(code, prefix);
    if (o.kind == Outcome::Kind::nothing && code == 0)
        o.kind = Outcome::Kind::recovered;
    return lastOutcome() = o;
}

} // namespace kestrin::UpdateRecovery
