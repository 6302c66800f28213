// One run of the notes host with a deadline.
#include "cli/NotesProbe.h"

#include "notes/bridge/NotesHostError.h"
#include "cli/AgentWords.h"
#include "cli/NoteText.h"
#include "cli/Options.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace kestrin::cli {

namespace {

// What a failed run says, from the host's failure: a refusal, a busy or
// slow host, a store it can't find, or its own words.
QString failureText(const QByteArray& standardError, int status, const QString& program)
{
    const QString host = withTilde(program);
    QString said;
    // Only status 1 is read as a structured failure. Any other status, or a line fromLine can't
    // parse, falls to the raw standard error below.
    if (const std::optional<NotesHostError> failure =
            status == 1 ? NotesHostError::fromLine(standardError) : std::nullopt) {
        said = failure->message().section(u'\n', 0, 0).trimmed();
        switch (failure->kind()) {
        case NotesHostError::Kind::denied:
            return QStringLiteral("access denied. Linux has no automation switch: check that the notes host (%1) "
                                  "may read its notes")
                .arg(host);
        case NotesHostError::Kind::timeout: return QStringLiteral("the notes host timed out. Try again in a moment");
        case NotesHostError::Kind::busy: return QStringLiteral("the notes host was busy. Try again in a moment");
        case NotesHostError::Kind::notFound:
            return QStringLiteral("the notes host couldn't find its notes: %1").arg(terminalText(said));
        // Other kinds keep the first line of their message, which the end of the function prints.
        default: break;
        }
    } else {
        // Trimming comes before the split, so leading blank lines don't become the first line.
        // Bytes that aren't valid UTF-8 decode to nothing.
        said = decodeUTF8OrEmpty(standardError).trimmed();
        said = said.section(u'\n', 0, 0).trimmed();
    }
    // Output was there but gave no usable line, which is told apart from a host that wrote nothing
    // at all.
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
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start();
    // This wait has Qt's own default timeout and isn't counted in the limit.
    if (!p.waitForStarted())
        return {false, QStringLiteral("couldn't run the check: ") + p.errorString()};
    p.write(probeRequest);
    // Closing the channel gives the host end of input once the request is written; a host that
    // reads to the end would otherwise wait until the deadline.
    p.closeWriteChannel();

    // QProcess drains both pipes while it waits, so a chatty host can't stall.
    if (!p.waitForFinished(int(limit.count()))) {
        // A polite stop first, then a forced one, with up to 3 s for each, so with a limit of 45 s
        // the call can block for about 51 s after the start.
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
    // Checked before the exit code, which means something only after a normal exit.
    if (p.exitStatus() != QProcess::NormalExit)
        return {false, QStringLiteral("the notes host (%1) stopped without an answer").arg(withTilde(program))};
    if (p.exitCode() != 0)
        return {false, failureText(p.readAllStandardError(), p.exitCode(), program)};

    // Output that isn't a JSON object gives an empty object and so no number. The exit code alone
    // decides success, and the count then shows as "?".
    const QJsonValue folders = QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("folders");
    const QString count = folders.isDouble() ? QString::number(folders.toInteger()) : QStringLiteral("?");
    return {true, QStringLiteral("access granted (") + count + QStringLiteral(" folders)")};
}

} // namespace kestrin::cli
