// One run of the scripting host with a deadline.
#include "cli/NotesProbe.h"

#include "cli/AgentWords.h"
#include "cli/Options.h"

#include <QProcess>

namespace kestrin::cli {

ProbeResult probeNotes(const QString& program, std::chrono::milliseconds limit)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments({QStringLiteral("-l"), QStringLiteral("JavaScript"), QStringLiteral("-e"),
                    QString::fromLatin1(probeScript)});
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    if (!p.waitForStarted())
        return {false, QStringLiteral("couldn't run the check: ") + p.errorString()};

    // QProcess drains both pipes while it waits, so a chatty host can't stall.
    if (!p.waitForFinished(int(limit.count()))) {
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
        return {false, QStringLiteral("no answer after %1 s. Is a prompt waiting? Check that the notes host "
                                      "answers when run by hand: %2")
                           .arg(limit.count() / 1000)
                           .arg(withTilde(program))};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {false, QStringLiteral("access denied. Linux has no automation switch: check that the notes host "
                                      "(%1) may read its notes")
                           .arg(withTilde(program))};

    const QByteArray out = p.readAllStandardOutput();
    QString count = decodeUTF8OrEmpty(out);
    if (count.isEmpty() && !out.isEmpty())
        count = QStringLiteral("?");
    return {true, QStringLiteral("access granted (") + count.trimmed() + QStringLiteral(" folders)")};
}

} // namespace kestrin::cli
