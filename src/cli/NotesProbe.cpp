// One run of the scripting host with a deadline.
#include "cli/NotesProbe.h"

#include "cli/AgentWords.h"
#include "cli/NoteText.h"
#include "cli/Options.h"

#include <QProcess>

namespace kestrin::cli {

namespace {

// What a failed run says, from the host's error text: a refusal, a busy or
// slow host, a store it can't read, or its own words.
QString failureText(const QByteArray& standardError, int status, const QString& program)
{
    const QString host = withTilde(program);
    QString said = decodeUTF8OrEmpty(standardError).trimmed();
    said = said.section(u'\n', 0, 0).trimmed();
    if (said.contains(QLatin1String("-1743")) || said.contains(QLatin1String("not allowed"))
        || said.contains(QLatin1String("Not authorized")))
        return QStringLiteral("access denied. Linux has no automation switch: check that the notes host (%1) may "
                              "read its notes")
            .arg(host);
    if (said.contains(QLatin1String("-1712")))
        return QStringLiteral("the notes host timed out (-1712). Try again in a moment");
    if (said.contains(QLatin1String("-10000")) || said.contains(QLatin1String("handler failed")))
        return QStringLiteral("the notes host was busy (-10000). Try again in a moment");
    if (said.contains(QLatin1String("-1728")) || said.contains(QStringLiteral("Can\u2019t get")))
        return QStringLiteral("the notes host couldn't find its notes (-1728): %1").arg(terminalText(said));
    if (said.isEmpty() && !standardError.trimmed().isEmpty())
        return QStringLiteral("the check failed with status %1; its message isn't readable text").arg(status);
    if (said.isEmpty())
        return QStringLiteral("the check failed with status %1 and no message: run %2 by hand to see why")
            .arg(status)
            .arg(host);
    return QStringLiteral("the check failed: ") + terminalText(said.left(300));
}

} // namespace

ProbeResult probeNotes(const QString& program, std::chrono::milliseconds limit)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(
        {QStringLiteral("-l"), QStringLiteral("JavaScript"), QStringLiteral("-e"), QString::fromLatin1(probeScript)});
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
    if (p.exitStatus() != QProcess::NormalExit)
        return {false, QStringLiteral("the notes host (%1) stopped without an answer").arg(withTilde(program))};
    if (p.exitCode() != 0)
        return {false, failureText(p.readAllStandardError(), p.exitCode(), program)};

    const QByteArray out = p.readAllStandardOutput();
    QString count = decodeUTF8OrEmpty(out);
    if (count.isEmpty() && !out.isEmpty())
        count = QStringLiteral("?");
    return {true, QStringLiteral("access granted (") + count.trimmed() + QStringLiteral(" folders)")};
}

} // namespace kestrin::cli
