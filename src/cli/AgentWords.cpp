// Agent words, the tool's location and "~" paths.
#include "cli/AgentWords.h"

#include "base/Demo.h"
#include "privacy/AgentSetup.h"
#include "cli/NoteText.h"
#include "cli/Tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace kestrin::cli {

// `home` matters only when no agent is named. An agent asked for by name is returned whether or
// not it is installed, while the search for all may return an empty list.
QList<Agent> parseAgents(const QStringList& words, const QString& home)
{
    QList<Agent> agents;
    // "all" has this meaning only when it stands alone; among other words it is looked up like an
    // agent's name.
    if (words.isEmpty() || (words.size() == 1 && words.first() == QLatin1String("all"))) {
        for (Agent a : Agents::all())
            if (AgentSetup::isInstalled(a, home))
                agents.append(a);
        return agents;
    }
    for (const QString& word : words) {
        const std::optional<Agent> a = Agents::fromRawValue(word.toLower());
        if (!a)
            fail(QStringLiteral("unknown agent \u201C") + terminalText(word)
                 + QStringLiteral("\u201D. Choose: claude, codex, gemini, or all"));
        agents.append(*a);
    }
    return agents;
}

// An absolute toolPath() comes first, then the path Qt reports, then the first process argument if
// Qt has none. A bare "kestrin" isn't absolute, so it doesn't hide Qt's answer.
QString executablePath()
{
    // The `kestrin` that handed its command to this kestrin-full, if one did.
    QString path = QFileInfo(toolPath()).isAbsolute() ? toolPath() : QCoreApplication::applicationFilePath();
    if (path.isEmpty() && !Demo::processArguments().isEmpty())
        path = Demo::processArguments().first();
    // canonicalFilePath() is empty for a file that doesn't exist; the unresolved path is returned
    // then.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

QString noHomeMessage()
{
    return QStringLiteral("no home folder to use: HOME is unset or \u201C/\u201D. Set HOME to your home folder.");
}

QString agentHome()
{
    const QString home = AgentSetup::homeDirectory();
    if (home.isEmpty())
        fail(noHomeMessage());
    return home;
}

QString accountHome()
{
    // getpwuid() returns storage that a later lookup may overwrite, so the folder is copied into a
    // string at once. A missing entry or an empty folder falls through to QDir::homePath(), which
    // does consult HOME.
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0')
        return QString::fromLocal8Bit(pw->pw_dir);
    return QDir::homePath();
}

QString withTilde(const QString& path)
{
    const QString home = accountHome();
    // The root folder as a home would turn every "/" into "~".
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    QString shown = path;
    // replace() changes the string in place, hence the copy. With the home /home/u,
    // "/home/u/notes" is shown as "~/notes".
    return shown.replace(home, QStringLiteral("~"));
}

} // namespace kestrin::cli
