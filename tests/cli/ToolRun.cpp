// The per-test world of the tool tests.
#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <memory>
#include <vector>

namespace kestrin::test {

ToolWorld::ToolWorld()
{
    env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"KESTRIN_DEMO", "KESTRIN_NO_SYNC", "KESTRIN_ALLOW_WRITE", "KESTRIN_OPENROUTER_URL",
                             "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    QDir().mkpath(homeDir());
    QDir().mkpath(tmp.file("config"));
    env.insert("KESTRIN_DATA_DIR", dataDir());
    env.insert("HOME", homeDir());
    env.insert("XDG_CONFIG_HOME", tmp.file("config"));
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
    // A handful at a time: enough to keep the cores busy, few enough that a
    // loaded machine starts each well within its time.
    constexpr qsizetype kAtOnce = 8;
    QList<ToolResult> results;
    for (qsizetype first = 0; first < commands.size(); first += kAtOnce) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (qsizetype i = first; i < std::min(first + kAtOnce, commands.size()); ++i) {
            auto& p = *running.emplace_back(std::make_unique<QProcess>());
            p.setProcessEnvironment(env);
            p.start(programPath("kestrin"), commands[i]);
            p.closeWriteChannel();
        }
        for (const auto& p : running) {
            ToolResult r;
            if (!p->waitForFinished(60000)) {
                p->kill();
                p->waitForFinished(5000);
                r.crashed = true;
            }
            r.rawOut = p->readAllStandardOutput();
            r.out = QString::fromUtf8(r.rawOut);
            r.err = QString::fromUtf8(p->readAllStandardError());
            r.crashed = r.crashed || p->exitStatus() == QProcess::CrashExit;
            r.status = p->exitCode();
            results.append(r);
        }
    }
    return results;
}

void ToolWorld::writeDataFile(const QString& name, const QByteArray& bytes) const
{
    QDir().mkpath(dataDir());
    QFile f(QDir(dataDir()).filePath(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace kestrin::test
