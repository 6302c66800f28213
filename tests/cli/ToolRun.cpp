// The per-test world of the tool tests.
#include "ToolRun.h"

#include "support/SlowBuild.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace kestrin::test {

// Runs the kestrin program in a changed copy of the machine's environment, with home,
// configuration and data paths inside one temporary folder. The constructor prepares that
// environment once, and both the single and the side-by-side run pass it on, so a change made
// through environment() counts for later runs. The two file writers place bytes where a later run
// will look for them.
ToolWorld::ToolWorld()
{
    env = QProcessEnvironment::systemEnvironment();
    // LC_ALL, LC_MESSAGES and LANGUAGE would outrank the LANG set below, and a KESTRIN_ switch
    // from the caller's shell would leak into the results.
    for (const char* name : {"KESTRIN_DEMO", "KESTRIN_NO_SYNC", "KESTRIN_ALLOW_WRITE", "KESTRIN_OPENROUTER_URL",
                             "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    // Home and configuration folders are made here but the data folder is not, so a test can check
    // that a command leaves it missing.
    QDir().mkpath(homeDir());
    QDir().mkpath(configDir());
    env.insert("KESTRIN_DATA_DIR", dataDir());
    env.insert("HOME", homeDir());
    env.insert("XDG_CONFIG_HOME", configDir());
    // The standard data folder too, so no key saved on this machine is found.
    env.insert("XDG_DATA_HOME", tmp.file("xdg-data"));
    env.insert("LANG", "en_US.UTF-8");
    env.insert("TZ", "UTC");
}

ToolResult ToolWorld::run(const QStringList& words, const QByteArray& input) const
{
    const ProcessResult p = runProgram(programPath("kestrin"), words, env, input);
    return {p.exitCode, p.crashed, QString::fromUtf8(p.out), QString::fromUtf8(p.err), p.out};
}

QList<ToolResult> ToolWorld::runAll(const QList<QStringList>& commands) const
{
    // A handful at a time, the next started as soon as any ends: enough to
    // keep the cores busy, few enough that a loaded machine starts each well
    // within its time.
    constexpr qsizetype kAtOnce = 8;
    constexpr int kLimitMs = 60000 * kSlowBuild;
    QList<ToolResult> results(commands.size());
    // Pointers keep a QProcess at one address, and the vector keeps it alive until return: finish
    // runs inside a signal of the very process it reads.
    std::vector<std::unique_ptr<QProcess>> processes(std::size_t(commands.size()));
    qsizetype next = 0;
    qsizetype ended = 0;
    QEventLoop loop;
    std::function<void()> startNext = [&] {
        if (next >= commands.size())
            return;
        const qsizetype i = next++;
        auto& p = *(processes[std::size_t(i)] = std::make_unique<QProcess>());
        p.setProcessEnvironment(env);
        const auto finish = [&, i] {
            QProcess& done = *processes[std::size_t(i)];
            ToolResult& r = results[i];
            r.rawOut = done.readAllStandardOutput();
            r.out = QString::fromUtf8(r.rawOut);
            r.err = QString::fromUtf8(done.readAllStandardError());
            r.crashed =
                r.crashed || done.exitStatus() == QProcess::CrashExit || done.error() == QProcess::FailedToStart;
            r.status = done.exitCode();
            if (++ended == commands.size())
                loop.quit();
            else
                startNext();
        };
        // A program that can't start sends errorOccurred without finished, so this connection and
        // the next together count a command once; other errors are left to finished.
        QObject::connect(&p, &QProcess::finished, &loop, finish);
        QObject::connect(&p, &QProcess::errorOccurred, &loop, [&p, finish](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                finish();
        });
        // One that runs past its time is ended, and counts as crashed.
        QTimer::singleShot(kLimitMs, &p, [&p, &r = results[i]] {
            r.crashed = true;
            p.kill();
        });
        p.start(programPath("kestrin"), commands[i]);
        // Closing standard input gives a command that reads it an immediate end of input instead
        // of an endless wait.
        p.closeWriteChannel();
    };
    // With 20 commands, 8 start here and the other 12 follow from finish, one for each that ends.
    for (qsizetype i = 0; i < std::min(kAtOnce, commands.size()); ++i)
        startNext();
    // The loop is left through finish alone, so with no commands it would never return.
    if (!commands.isEmpty())
        loop.exec();
    return results;
}

void ToolWorld::writePolicyFile(const QByteArray& bytes) const
{
    QDir().mkpath(QFileInfo(policyPath()).path());
    QFile f(policyPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void ToolWorld::writeDataFile(const QString& name, const QByteArray& bytes) const
{
    QDir().mkpath(dataDir());
    QFile f(QDir(dataDir()).filePath(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace kestrin::test
