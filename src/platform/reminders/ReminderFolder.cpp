// The reminders folder: access, lists and change notification.
#include "platform/reminders/ReminderFolder.h"

#include "base/DataDir.h"
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/CaseFold.h"
#include "reminders/RemindersError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <algorithm>

#include <unistd.h>

namespace kestrin {

namespace {

// Several events in a burst (a tool writing a temporary file and renaming it)
// become one notification.
constexpr int kSettleMs = 150;

// A file that is missing or can't be opened reads as empty, and the callers then use their
// defaults. At most 4096 bytes are read, however large the file is.
QString readSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// "#RRGGBB" or "#RRGGBBAA" as vdirsyncer stores them, as "#rrggbb".
QString normalColor(const QString& text)
{
    // The last two digits, the opacity, are matched but dropped: "#FF8800CC" becomes "#ff8800".
    // Any other text, empty included, gives the default colour.
    static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{6})([0-9a-fA-F]{2})?$"));
    const QRegularExpressionMatch m = hex.match(text);
    if (!m.hasMatch())
        return QString::fromLatin1(ReminderFolder::kDefaultColor);
    return QLatin1Char('#') + m.captured(1).toLower();
}

// The newline added here is trimmed again by readSmallFile(). The result of write() needs no test
// of its own, as commit() fails after a write error and leaves the old file.
bool writeSmallFile(const QString& path, const QString& text)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(DataDir::kPrivateFile))
        return false;
    f.write(text.toUtf8() + '\n');
    return f.commit();
}

} // namespace

ReminderFolder::ReminderFolder(QString path, QObject* parent) : QObject(parent), path_(std::move(path))
{
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
        // Before the signal, so that new lists and files are already watched when listeners read
        // the folder; a change made after their reading is then noticed.
        rewatch();
        Q_EMIT changed();
    });
}

ReminderFolder::~ReminderFolder() = default;

ReminderFolder& ReminderFolder::shared()
{
    return sharedInstance<ReminderFolder>([] { return new ReminderFolder(configuredPath()); });
}

void ReminderFolder::setShared(ReminderFolder* folder) { installShared(folder); }

QString ReminderFolder::configuredPath() { return DataDir::remindersFolder(); }

QString ReminderFolder::listPath(const QString& listID) const { return path_ + QLatin1Char('/') + listID; }

// Only three of the states are ever returned here. A plain file standing at the path counts as
// denied, not as undecided.
ReminderFolder::Authorization ReminderFolder::authorization() const
{
    const QFileInfo info(path_);
    if (!info.exists())
        return Authorization::notDetermined;
    const QByteArray native = QFile::encodeName(path_);
    // All three rights are needed: reading to list the folder, writing to add and replace entries,
    // and entering to reach what is inside.
    return info.isDir() && ::access(native.constData(), R_OK | W_OK | X_OK) == 0 ? Authorization::fullAccess
                                                                                 : Authorization::denied;
}

// Missing parent folders are made too, but only the reminders folder itself is narrowed to its
// owner. A folder that already exists keeps its permissions. If it can't be made, the state
// returned tells so.
ReminderFolder::Authorization ReminderFolder::requestFullAccess()
{
    if (!QFileInfo::exists(path_) && QDir().mkpath(path_))
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return authorization();
}

QList<RList> ReminderFolder::lists() const
{
    QList<RList> out;
    const QDir root(path_);
    // Hidden folders are left out, as the filter doesn't ask for them. A reminders folder that
    // doesn't exist gives no lists.
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        RList l;
        l.id = name;
        const QString display = readSmallFile(root.filePath(name + QStringLiteral("/displayname")));
        l.name = display.isEmpty() ? name : display;
        l.color = normalColor(readSmallFile(root.filePath(name + QStringLiteral("/color"))));
        out.append(l);
    }
    // Sorted by display name. Being stable, it keeps two lists of one name in the order of their
    // folder names, so defaultListID() picks the same one each time.
    std::stable_sort(out.begin(), out.end(),
                     [](const RList& a, const RList& b) { return text::localizedStandardCompare(a.name, b.name) < 0; });
    return out;
}

bool ReminderFolder::hasList(const QString& listID) const
{
    // The id becomes part of a path. An empty one would mean the reminders folder itself, which
    // removeList() would then delete whole; a leading dot covers "..", and a slash would reach
    // into other folders.
    if (listID.isEmpty() || listID.startsWith(QLatin1Char('.')) || listID.contains(QLatin1Char('/')))
        return false;
    return QFileInfo(listPath(listID)).isDir();
}

// "First" is by display name, so adding or renaming a list can change which one this is.
QString ReminderFolder::defaultListID()
{
    const QList<RList> all = lists();
    if (!all.isEmpty())
        return all.front().id;
    return createList(QStringLiteral("Reminders")).id;
}

RList ReminderFolder::createList(const QString& name)
{
    // A folder name any tool accepts: the name's plain letters and digits,
    // with a short unique tail so that two lists of one name can coexist.
    QString slug;
    // "Work & Home!" becomes "work-home-" here, since a run of other characters gives one dash and
    // none at the start. The loop below takes the last dash off, and a tail is added, as in
    // "work-home-1a2b3c4d".
    for (const QChar c : name.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            slug.append(c);
        else if (!slug.isEmpty() && !slug.endsWith(QLatin1Char('-')))
            slug.append(QLatin1Char('-'));
    }
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    // A name without any plain letter or digit, such as one in Cyrillic, leaves nothing to build
    // on.
    if (slug.isEmpty())
        slug = QStringLiteral("list");
    const QString id = slug + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString dir = listPath(id);
    // The list's name and reminders are the owner's alone, whatever the
    // reminders folder's own permissions.
    if (!DataDir::makePrivateFolder(dir) || !writeSmallFile(dir + QStringLiteral("/displayname"), name))
        throw RemindersError(QStringLiteral("The list couldn't be created in ") + path_ + QLatin1Char('.'));
    // The id is the new folder's name, while the name is kept exactly as given. No colour file is
    // written, so lists() gives this default too.
    return {id, name, QString::fromLatin1(kDefaultColor)};
}

void ReminderFolder::removeList(const QString& listID)
{
    // Checked first because what follows deletes a whole folder; an id that hasList() refuses
    // never gets there.
    if (!hasList(listID))
        throw RemindersError(QStringLiteral("That list no longer exists."));
    if (!QDir(listPath(listID)).removeRecursively())
        throw RemindersError(QStringLiteral("The list couldn't be removed from ") + path_ + QLatin1Char('.'));
}

// Further calls do nothing, so several users of the folder can each ask for it. Without this call
// changed() is never emitted.
void ReminderFolder::watch()
{
    if (watcher_)
        return;
    watcher_ = new QFileSystemWatcher(this);
    // Starting a running timer begins its wait anew. Events at 0, 100 and 200 ms give one
    // changed(), at about 350 ms.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
    connect(watcher_, &QFileSystemWatcher::fileChanged, &settle_, qOverload<>(&QTimer::start));
    rewatch();
}

// Works out what should be watched now and changes only the difference, so paths that stay are
// watched without a gap.
void ReminderFolder::rewatch()
{
    if (!watcher_)
        return;
    // Files are watched too: a tool that rewrites a file in place changes no folder.
    QStringList want;
    if (QFileInfo(path_).isDir()) {
        want.append(path_);
        const QDir root(path_);
        for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir list(root.filePath(name));
            want.append(list.path());
            for (const QString& file : list.entryList({QStringLiteral("*.ics")}, QDir::Files))
                want.append(list.filePath(file));
        }
    } else {
        // Not there yet: its parent says when it appears.
        want.append(QFileInfo(path_).absolutePath());
    }
    // Asked of the watcher, not remembered here: Qt stops watching a file that was removed or
    // renamed over. Such a path is missing from `have` and is added again below, which keeps files
    // watched that tools replace by renaming.
    const QStringList watched = watcher_->files() + watcher_->directories();
    const QSet<QString> have(watched.cbegin(), watched.cend());
    const QSet<QString> wanted(want.cbegin(), want.cend());
    QStringList gone;
    for (const QString& p : have)
        if (!wanted.contains(p))
            gone.append(p);
    // The watcher prints a warning when given an empty list, hence the test here and before
    // adding.
    if (!gone.isEmpty())
        watcher_->removePaths(gone);
    QStringList added;
    for (const QString& p : wanted)
        if (!have.contains(p))
            added.append(p);
    if (!added.isEmpty())
        watcher_->addPaths(added);
}

} // namespace kestrin
