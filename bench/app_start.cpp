// The application's start beside a bare Qt Quick window's, paired and
// repeated, on the 10,000- and 100,000-note libraries of bench_cli_search
// (run that first: it builds them under <build>/bench-data/, their dates
// running to today): the time from launch to the first frame of the main
// window; the processor time of the 30 s after that frame (--cpu-window),
// which is what the start-up's work left for later costs; and the resident
// memory at rest, read once it has settled (the notes loaded, at least 10 s
// after the start, no change for 5 s: --settle). Both run with the offscreen
// platform unless QT_QPA_PLATFORM says otherwise. The application opens its
// Home screen with a key saved, the tour done and syncing off; its model and
// update addresses point at a closed loopback port.
//
// With --kestrin=PATH another build of the application (an older one, say)
// runs in this build's place; with --before=PATH that build also runs paired
// against this one, for a before-and-after on the same machine load.
//
//   bench_app_start [--rounds=5] [--settle=5] [--cpu-window=30] [--sizes=10000,100000] [--kestrin=PATH]
//                   [--before=PATH]
#include "BenchLibraries.h"
#include "BenchSupport.h"
#include "SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cstdio>

using namespace kestrin::bench;

namespace {

// What one launch reports besides its first frame.
struct Report {
    double residentMiB = 0;
    double cpuMs = 0;
    bool settled = false;
};

// One launch: until "first-frame", then until it ends after its reports.
kestrin::bench::ProcessRun launch(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                                  Report* report)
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
    while (clock.elapsed() < 240000) {
        if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning)
            break;
        out += p.readAllStandardOutput();
        if (!framed && out.contains("first-frame\n")) {
            framed = true;
            run.ms = double(clock.nsecsElapsed()) / 1e6;
        }
    }
    p.waitForFinished(30000);
    out += p.readAllStandardOutput();
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("resident-kib")) {
            report->residentMiB = line.mid(line.indexOf(' ') + 1).toDouble() / 1024.0;
            report->settled = line.startsWith("resident-kib ");
        } else if (line.startsWith("cpu-ms ")) {
            report->cpuMs = line.mid(7).toDouble();
        }
    }
    run.status = framed && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString scratch = scratchFolder();
    int rounds = 5;
    QString settle = QStringLiteral("5");
    QString cpuWindow = QStringLiteral("30");
    QList<int> sizes{10000, 100000};
    QString kestrin = QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kestrin/Kestrin");
    QString before;
    for (const QString& a : app.arguments().mid(1)) {
        if (a.startsWith(QLatin1String("--rounds=")))
            rounds = std::max(1, a.mid(9).toInt());
        else if (a.startsWith(QLatin1String("--settle=")))
            settle = a.mid(9);
        else if (a.startsWith(QLatin1String("--cpu-window=")))
            cpuWindow = a.mid(13);
        else if (a.startsWith(QLatin1String("--kestrin=")))
            kestrin = a.mid(10);
        else if (a.startsWith(QLatin1String("--before=")))
            before = a.mid(9);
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
    for (const int size : sizes) {
        const QString library = libraryDir(size);
        if (!QFile::exists(library + QStringLiteral("/complete"))) {
            std::fprintf(stderr, "%s is missing: run bench_cli_search first\n", qPrintable(library));
            return 1;
        }
        bringToToday(library);
        // A data folder of its own around the library's index: the key and
        // settings stay out of the shared library.
        const QString home = scratch + QStringLiteral("/app-%1").arg(size);
        const QString data = home + QStringLiteral("/data");
        QDir().mkpath(data);
        for (const char* name : {"notes.sqlite", "notes.vectors"})
            QFile::link(library + u'/' + QLatin1String(name), data + u'/' + QLatin1String(name));
        writeFile(data + QStringLiteral("/openrouter.key"), "sk-or-bench-key\n");
        QFile::setPermissions(data + QStringLiteral("/openrouter.key"), QFile::ReadOwner | QFile::WriteOwner);
        const QJsonObject settings{{QStringLiteral("onboarding.agents.done"), true},
                                   {QStringLiteral("tour.done"), true}};
        writeFile(home + QStringLiteral("/config/Kestrin/settings.json"), QJsonDocument(settings).toJson());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KESTRIN_DATA_DIR"), data);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("KESTRIN_OPENROUTER_URL"), QStringLiteral("http://127.0.0.1:1"));
        env.insert(QStringLiteral("KESTRIN_USAGE_URL"), QStringLiteral("http://127.0.0.1:1"));
        env.insert(QStringLiteral("KESTRIN_UPDATE_FEED_URL"), QStringLiteral("http://127.0.0.1:1/feed"));
        env.remove(QStringLiteral("KESTRIN_DEMO"));

        const QStringList reporting{QStringLiteral("--settle"), settle, QStringLiteral("--cpu-window"), cpuWindow};
        std::vector<Report> appReports, bareReports;
        const Side appSide{QStringLiteral("Kestrin, %1 notes: launch to first frame").arg(size), [&] {
                               Report report;
                               ProcessRun r =
                                   launch(kestrin,
                                          QStringList{QStringLiteral("--no-sync"), QStringLiteral("--startup-report")}
                                              + reporting,
                                          env, &report);
                               appReports.push_back(report);
                               return r;
                           }};
        const Side bareSide{QStringLiteral("a bare Qt Quick window: launch to first frame"), [&] {
                                Report report;
                                ProcessRun r = launch(bare, reporting, env, &report);
                                bareReports.push_back(report);
                                return r;
                            }};
        pairedRuns(QStringLiteral("First frame, %1 notes").arg(size), appSide, bareSide, rounds);
        std::vector<Report> beforeReports;
        if (!before.isEmpty()) {
            const Side beforeSide{
                QStringLiteral("Kestrin before, %1 notes: launch to first frame").arg(size), [&] {
                    Report report;
                    ProcessRun r =
                        launch(before,
                               QStringList{QStringLiteral("--no-sync"), QStringLiteral("--startup-report")} + reporting,
                               env, &report);
                    beforeReports.push_back(report);
                    return r;
                }};
            const size_t kept = appReports.size();
            pairedRuns(QStringLiteral("First frame, %1 notes: this build against --before").arg(size), appSide,
                       beforeSide, rounds);
            appReports.resize(kept); // this build is reported from the first pairing only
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
        const auto unsettled = [](const std::vector<Report>& reports) {
            return std::count_if(reports.cbegin(), reports.cend(), [](const Report& r) { return !r.settled; });
        };
        const Spread a = figures(appReports, &Report::residentMiB), b = figures(bareReports, &Report::residentMiB);
        std::printf("Resident memory at rest, %d notes (settled; unsettled readings: %ld / %ld)\n", size,
                    long(unsettled(appReports)), long(unsettled(bareReports)));
        printSpread("Kestrin", a, "MiB");
        if (!beforeReports.empty())
            printSpread("before", figures(beforeReports, &Report::residentMiB), "MiB");
        printSpread("bare", b, "MiB");
        std::printf("  Kestrin - bare: %.1f MiB of the medians, %.2f KiB per note\n", a.median - b.median,
                    (a.median - b.median) * 1024.0 / size);
        std::printf("Processor time in the %s s after the first frame, %d notes\n", qPrintable(cpuWindow), size);
        printSpread("Kestrin", figures(appReports, &Report::cpuMs), "ms");
        if (!beforeReports.empty())
            printSpread("before", figures(beforeReports, &Report::cpuMs), "ms");
        printSpread("bare", figures(bareReports, &Report::cpuMs), "ms");
        printMachine();
    }
    return 0;
}
