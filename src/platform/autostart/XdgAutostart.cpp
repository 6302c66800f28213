// The XDG autostart entry behind "Open at login".
#include "platform/autostart/XdgAutostart.h"

#include "base/InstallLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestrin {

namespace {

// Manages a symbolic link in the user's autostart folder that points to the installed desktop
// entry. status() reads the state from the file system each time and keeps no copy, so changes
// made by the desktop's own settings show up. registerItem() and unregisterItem() return nothing
// on success and a message for the user on failure.
QString userAutostartDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

// Whether a desktop entry's [Desktop Entry] group switches it off.
bool switchedOff(const QString& path)
{
    QFile f(path);
    // An entry that can't be read counts as switched off, so status() doesn't report it as
    // enabled.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    bool inMainGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Keys count just within the main group; a Hidden=true under another heading, such as
            // a desktop action, is passed over.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // Trimmed and lowercased, so "Hidden = True" is recognised too. The key keeps its case, as
        // desktop entry keys are case-sensitive.
        const QString value = line.mid(eq + 1).trimmed().toLower();
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return true;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return true;
    }
    return false;
}

} // namespace

XdgAutostart::XdgAutostart() : XdgAutostart(userAutostartDir(), InstallLayout::desktopEntryPath()) {}

XdgAutostart::XdgAutostart(QString autostartDir, QString desktopEntry)
    : autostartDir_(std::move(autostartDir)), desktopEntry_(std::move(desktopEntry))
{
}

QString XdgAutostart::entryPath() const
{
    return autostartDir_ + u'/' + QLatin1String(InstallLayout::kAppId) + QStringLiteral(".desktop");
}

LoginService::Status XdgAutostart::status() const
{
    const QFileInfo entry(entryPath());
    // exists() follows the link: a link to a removed installation is no entry.
    if (entry.exists() && !switchedOff(entry.filePath()))
        return Status::enabled;
    // Reached when there is no working entry or it is switched off. Without an installed desktop
    // entry there is nothing to link to, which is reported apart from merely not being registered.
    if (desktopEntry_.isEmpty() || !QFileInfo::exists(desktopEntry_))
        return Status::notFound;
    return Status::notRegistered;
}

std::optional<QString> XdgAutostart::registerItem()
{
    // Checked before anything is changed, so an existing autostart entry survives a failed attempt
    // from a build folder.
    if (desktopEntry_.isEmpty() || !QFileInfo::exists(desktopEntry_))
        return QStringLiteral("Kestrin isn't installed here (it runs from its build folder), so there is no "
                              "desktop entry to open at login.");
    if (!QDir().mkpath(autostartDir_))
        return QStringLiteral("The folder %1 can't be created.").arg(autostartDir_);
    const QString path = entryPath();
    // Whatever is there (an older link, a switched-off copy) makes way.
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
        // Removes the link itself, not the desktop entry it points to. It has to go first because
        // QFile::link() doesn't overwrite an existing name.
        if (!QFile::remove(path))
            return QStringLiteral("The file %1 can't be replaced.").arg(path);
    }
    if (!QFile::link(desktopEntry_, path))
        return QStringLiteral("The file %1 can't be written.").arg(path);
    return std::nullopt;
}

std::optional<QString> XdgAutostart::unregisterItem()
{
    const QString path = entryPath();
    // Both tests are needed: exists() is false for a link whose target is gone, yet that link
    // should be removed too. With nothing there, the call succeeds.
    if (!QFileInfo(path).isSymLink() && !QFileInfo::exists(path))
        return std::nullopt;
    if (!QFile::remove(path))
        return QStringLiteral("The file %1 can't be removed.").arg(path);
    return std::nullopt;
}

} // namespace kestrin
