// The application's start beside a bare Qt Quick window's, paired and
// repeated, on the people libraries (PeopleLibraries.h: a notes folder of
// 10,000 notes first, its index as a first sync left it; built when missing):
// the time from launch to the first frame of the main window; the processor
// time of the 30 s after that frame (--cpu-window), which is what the
// start-up's work left for later costs; and the resident memory at the end
// of that window, the program at rest. Both figures are read from outside,
// in /proc: the processor time of the process, its threads and its children
// (the notes host the launch's sync starts), ended or not, and apart the
// application's own process, its children being the rest. The application
// runs as a person's would: its own sync at launch (no --no-sync) against
// the notes folder, whose newest note is from today, with the index and the
// notes host's state the last sync left (copies, so runs don't change the
// shared library's), a key saved, the tour done, its model and update
// addresses pointing at a closed loopback port. Both run with the offscreen
// platform unless QT_QPA_PLATFORM says otherwise.
//
// With --rest=S the launch then stays S s longer and the processor time of
// those seconds is reported apart, and its resident memory at their end: the
// program at rest, nothing asked of it.
//
// With --edit a session re-indexes a note: before each launch of the
// application one note of the folder gets a line it didn't have, so that
// the launch's own sync indexes it again (its vectors made anew) and each
// launch follows such a session; the note's bytes and times are put back
// when the benchmark ends.
//
// Launches after the first run on the state the earlier ones left, as a
// person's second launch does (what the first worked out and kept is read
// back). With --first every launch of the application runs on a fresh copy
// of the library's state instead, as a first launch after a sync by the tool:
// nothing kept by the application yet.
//
// With --kestrin=PATH another build of the application (an older one, say)
// runs in this build's place; with --before=PATH that build also runs paired
// against this one, for a before-and-after on the same machine load: its
// figures ("before") print under this build's runs of that pairing ("paired").
//
//   bench_app_start [--rounds=5] [--cpu-window=30] [--rest=0] [--sizes=10000,100000] [--first]
//                   [--edit] [--kestrin=PATH] [--before=PATH]
#include "BenchSupport.h"
#include "PeopleLibraries.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace kestrin::bench;

namespace {

// The fields of a process's /proc stat line after its name (which may hold
// spaces and parentheses); none when it can't be read.
QList<QByteArray> statFields(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return f.size() < 15 ? QList<QByteArray>() : f;
}

double ticksToMs(double ticks)
{
    static const double tick = double(::sysconf(_SC_CLK_TCK));
    return ticks * 1000.0 / tick;
}

// Processor time of a process alone (its threads), in ms: utime and stime.
double ownCpuMs(pid_t pid)
{
    const QList<QByteArray> f = statFields(pid);
    return f.isEmpty() ? 0 : ticksToMs(f[11].toDouble() + f[12].toDouble());
}

// Processor time of a process and all its children, alive or ended and
// waited for, in ms: utime and stime of each, cutime and cstime of the
// ended ones, from /proc.
double treeCpuMs(pid_t pid)
{
    const QList<QByteArray> f = statFields(pid);
    if (f.isEmpty())
        return 0;
    double ms = ticksToMs(f[11].toDouble() + f[12].toDouble() + f[13].toDouble() + f[14].toDouble());
    for (const QFileInfo& task :
         QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(task.filePath() + QStringLiteral("/children"));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray& child : children.readAll().split(' '))
                if (child.trimmed().toInt() > 0)
                    ms += treeCpuMs(pid_t(child.trimmed().toInt()));
    }
    return ms;
}

double residentMiB(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// What one launch measured besides its first frame, from outside.
struct Report {
    double residentMiB = 0;
    double cpuMs = 0;
    // Of cpuMs, the application's own process; the rest is its children's
    // (the notes host runs of the launch's sync and of permission checks).
    double ownCpuMs = 0;
    double restCpuMs = 0;       // in the --rest window after it
    double restResidentMiB = 0; // at the end of that window
};

// One launch: the time until it prints "first-frame"; its processor time
// from then until `windowMs` later and its resident memory at that moment,
// read in /proc; then, with `restMs`, its processor time in that much more;
// then it is told to end (SIGTERM, as at log-out).
ProcessRun launch(const QString& program, const QStringList& args, const QProcessEnvironment& env, int windowMs,
                  int restMs, Report* report)
{
    ProcessRun run;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    QByteArray out;
    bool framed = false;
    while (!framed && clock.elapsed() < 240000) {
        if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning)
            break;
        out += p.readAllStandardOutput();
        if (out.contains("first-frame\n")) {
            framed = true;
            run.ms = double(clock.nsecsElapsed()) / 1e6;
        }
    }
    if (framed) {
        const pid_t pid = pid_t(p.processId());
        const double before = treeCpuMs(pid);
        const double ownBefore = ownCpuMs(pid);
        const auto wait = [&p](int ms) {
            QElapsedTimer window;
            window.start();
            while (window.elapsed() < ms && p.state() == QProcess::Running) {
                p.waitForReadyRead(int(std::min<qint64>(500, ms - window.elapsed())));
                p.readAllStandardOutput();
            }
        };
        wait(windowMs);
        if (p.state() == QProcess::Running) {
            const double after = treeCpuMs(pid);
            report->cpuMs = after - before;
            report->ownCpuMs = ownCpuMs(pid) - ownBefore;
            report->residentMiB = residentMiB(pid);
            if (restMs > 0) {
                wait(restMs);
                report->restCpuMs = treeCpuMs(pid) - after;
                report->restResidentMiB = residentMiB(pid);
            }
        }
        if (p.state() != QProcess::Running)
            framed = false; // it ended on its own: no figures
    }
    p.terminate();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    run.status = framed ? 0 : -1;
    return run;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// The library's state but its notes: the index, the notes host's state, the
// caches, copied so that launches change nothing of the shared library.
void copyState(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString rel = QDir(from).relativeFilePath(file);
        if (rel.startsWith(QLatin1String("vault/")) || rel == QLatin1String("fts.sqlite"))
            continue;
        QDir().mkpath(QFileInfo(to + u'/' + rel).absolutePath());
        QFile::copy(file, to + u'/' + rel);
    }
}

// The newest note of the folder dated now, unless one is from today already.
void newestFromToday(const QString& vault)
{
    QDateTime newest;
    QString newestFile;
    QDirIterator it(vault, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.nextFileInfo());
        if (!newest.isValid() || f.lastModified() > newest) {
            newest = f.lastModified();
            newestFile = f.filePath();
        }
    }
    if (newestFile.isEmpty() || newest.date() == QDate::currentDate())
        return;
    ::utimes(QFile::encodeName(newestFile).constData(), nullptr);
}

// One note of the folder changed before each launch, and put back as it
// was (bytes, then times) when the benchmark ends or a run fails.
class EditedNote {
public:
    EditedNote() = default;
    ~EditedNote() { restore(); }
    EditedNote(const EditedNote&) = delete;
    EditedNote& operator=(const EditedNote&) = delete;

    // Takes the first note of `vault` by path, the one before put back.
    void take(const QString& vault)
    {
        restore();
        QStringList files;
        QDirIterator it(vault, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        if (files.isEmpty())
            return;
        std::sort(files.begin(), files.end());
        QFile f(files.front());
        struct stat st {};
        if (!f.open(QIODevice::ReadOnly) || ::stat(QFile::encodeName(files.front()).constData(), &st) != 0)
            return;
        path_ = files.front();
        original_ = f.readAll();
        times_[0] = st.st_atim;
        times_[1] = st.st_mtim;
        edits_ = 0;
    }

    // The note as it was, and a line naming this edit.
    void edit()
    {
        if (path_.isEmpty())
            return;
        QFile f(path_);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(original_ + "\nChecked the garden hose and the seed trays again, round "
                    + QByteArray::number(++edits_) + ".\n");
    }

    void restore()
    {
        if (path_.isEmpty())
            return;
        QFile f(path_);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(original_);
        f.close();
        ::utimensat(AT_FDCWD, QFile::encodeName(path_).constData(), times_, 0);
        path_.clear();
    }

private:
    QString path_;
    QByteArray original_;
    timespec times_[2] = {};
    int edits_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString scratch = scratchFolder();
    int rounds = 5;
    int cpuWindow = 30;
    int rest = 0;
    QList<int> sizes{10000, 100000};
    QString kestrin = QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kestrin/Kestrin");
    QString before;
    bool first = false;
    bool edit = false;
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith(QLatin1String("--rounds=")))
            rounds = std::max(1, a.mid(9).toInt());
        else if (a.startsWith(QLatin1String("--cpu-window=")))
            cpuWindow = std::max(1, a.mid(13).toInt());
        else if (a.startsWith(QLatin1String("--rest=")))
            rest = std::max(0, a.mid(7).toInt());
        else if (a.startsWith(QLatin1String("--kestrin=")))
            kestrin = a.mid(10);
        else if (a.startsWith(QLatin1String("--before=")))
            before = a.mid(9);
        else if (a == QLatin1String("--first"))
            first = true;
        else if (a == QLatin1String("--edit"))
            edit = true;
        else if (a.startsWith(QLatin1String("--sizes="))) {
            sizes.clear();
            for (const QString& n : a.mid(8).split(u','))
                sizes.append(n.toInt());
        }
    }
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString bare = binDir + QStringLiteral("/bench_bare_window");
    if (!QFile::exists(kestrin)) {
        std::fprintf(stderr, "%s is missing: build the Kestrin target\n", qPrintable(kestrin));
        return 1;
    }

    printMachine();
    std::printf("%s\n", first ? "Every launch a first one: the library's state copied afresh before each"
                              : "Launches after the warm-up: each on the state the ones before it left");
    if (edit)
        std::printf("Before each launch a note changed: its own sync indexes it again\n");
    for (const int size : sizes) {
        const CachedPeopleLibrary library = peopleLibrary(size);
        newestFromToday(library.vault);
        // Static: a failed run's exit puts the note back too.
        static EditedNote edited;
        edited.restore();
        if (edit)
            edited.take(library.vault);
        const QString home = scratch + QStringLiteral("/app-%1").arg(size);
        const auto freshState = [&library, home] {
            copyState(library.root, home);
            writeFile(home + QStringLiteral("/data/openrouter.key"), "sk-or-bench-key\n");
            QFile::setPermissions(home + QStringLiteral("/data/openrouter.key"), QFile::ReadOwner | QFile::WriteOwner);
            const QJsonObject settings{{QStringLiteral("onboarding.agents.done"), true},
                                       {QStringLiteral("tour.done"), true}};
            writeFile(home + QStringLiteral("/config/Kestrin/settings.json"), QJsonDocument(settings).toJson());
        };
        freshState();

        QProcessEnvironment env;
        for (const QString& entry : library.environment())
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"})
            if (qEnvironmentVariableIsSet(name))
                env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home + QStringLiteral("/home"));
        env.insert(QStringLiteral("KESTRIN_DATA_DIR"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("KESTRIN_OPENROUTER_URL"), QStringLiteral("http://127.0.0.1:1"));
        env.insert(QStringLiteral("KESTRIN_USAGE_URL"), QStringLiteral("http://127.0.0.1:1"));
        env.insert(QStringLiteral("KESTRIN_UPDATE_FEED_URL"), QStringLiteral("http://127.0.0.1:1/feed"));

        // The reports' own end comes after the window: the launch is ended first.
        const QStringList reporting{QStringLiteral("--startup-report"), QStringLiteral("--cpu-window"),
                                    QString::number(cpuWindow + rest + 60)};
        const int windowMs = cpuWindow * 1000;
        const int restMs = rest * 1000;
        // This build's runs beside the bare window, and beside --before: each
        // side is reported from its own pairing, at that pairing's load.
        std::vector<Report> appReports, bareReports, besideBefore, beforeReports;
        const auto appLaunch = [&](const QString& program, const QString& label, std::vector<Report>* reports) {
            return Side{label, [=, &env] {
                            if (first)
                                freshState();
                            edited.edit();
                            Report report;
                            ProcessRun r = launch(program, reporting, env, windowMs, restMs, &report);
                            reports->push_back(report);
                            return r;
                        }};
        };
        const Side appSide =
            appLaunch(kestrin, QStringLiteral("Kestrin, %1 notes: launch to first frame").arg(size), &appReports);
        const Side bareSide{QStringLiteral("a bare Qt Quick window: launch to first frame"), [&] {
                                Report report;
                                ProcessRun r = launch(bare, reporting, env, windowMs, restMs, &report);
                                bareReports.push_back(report);
                                return r;
                            }};
        pairedRuns(QStringLiteral("First frame, %1 notes").arg(size), appSide, bareSide, rounds);
        if (!before.isEmpty()) {
            const size_t kept = appReports.size();
            pairedRuns(QStringLiteral("First frame, %1 notes: this build against --before").arg(size), appSide,
                       appLaunch(before, QStringLiteral("Kestrin before, %1 notes: launch to first frame").arg(size),
                                 &beforeReports),
                       rounds);
            besideBefore.assign(appReports.begin() + qsizetype(kept) + 1, appReports.end()); // past its warm-up
            appReports.resize(kept);
            beforeReports.erase(beforeReports.begin());
        }
        // The warm-up runs are not counted.
        appReports.erase(appReports.begin());
        bareReports.erase(bareReports.begin());
        const auto figures = [](const std::vector<Report>& reports, double Report::*field) {
            std::vector<double> v;
            for (const Report& r : reports)
                v.push_back(r.*field);
            return spread(v);
        };
        const Spread a = figures(appReports, &Report::residentMiB), b = figures(bareReports, &Report::residentMiB);
        std::printf("Resident memory %d s after the first frame, %d notes (/proc/PID/status VmRSS)\n", cpuWindow, size);
        printSpread("Kestrin", a, "MiB");
        if (!beforeReports.empty()) {
            printSpread("paired", figures(besideBefore, &Report::residentMiB), "MiB");
            printSpread("before", figures(beforeReports, &Report::residentMiB), "MiB");
        }
        printSpread("bare", b, "MiB");
        std::printf("  Kestrin - bare: %.1f MiB of the medians, %.2f KiB per note\n", a.median - b.median,
                    (a.median - b.median) * 1024.0 / size);
        std::printf("Processor time in the %d s after the first frame, %d notes (/proc, children included)\n",
                    cpuWindow, size);
        printSpread("Kestrin", figures(appReports, &Report::cpuMs), "ms");
        if (!beforeReports.empty()) {
            printSpread("paired", figures(besideBefore, &Report::cpuMs), "ms");
            printSpread("before", figures(beforeReports, &Report::cpuMs), "ms");
        }
        printSpread("bare", figures(bareReports, &Report::cpuMs), "ms");
        std::printf("  of which the application's own process (the rest: its children)\n");
        printSpread("Kestrin", figures(appReports, &Report::ownCpuMs), "ms");
        if (!beforeReports.empty()) {
            printSpread("paired", figures(besideBefore, &Report::ownCpuMs), "ms");
            printSpread("before", figures(beforeReports, &Report::ownCpuMs), "ms");
        }
        if (rest > 0) {
            std::printf("Processor time at rest, the %d s after those, %d notes (/proc, children included)\n", rest,
                        size);
            printSpread("Kestrin", figures(appReports, &Report::restCpuMs), "ms");
            if (!beforeReports.empty()) {
                printSpread("paired", figures(besideBefore, &Report::restCpuMs), "ms");
                printSpread("before", figures(beforeReports, &Report::restCpuMs), "ms");
            }
            printSpread("bare", figures(bareReports, &Report::restCpuMs), "ms");
            std::printf("Resident memory at the end of the rest, %d notes\n", size);
            printSpread("Kestrin", figures(appReports, &Report::restResidentMiB), "MiB");
            if (!beforeReports.empty()) {
                printSpread("paired", figures(besideBefore, &Report::restResidentMiB), "MiB");
                printSpread("before", figures(beforeReports, &Report::restResidentMiB), "MiB");
            }
            printSpread("bare", figures(bareReports, &Report::restResidentMiB), "MiB");
        }
        printMachine();
    }
    return 0;
}
