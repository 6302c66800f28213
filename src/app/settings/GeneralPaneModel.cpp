// The General tab.
#include "app/settings/GeneralPaneModel.h"

#include "base/DataDir.h"
#include "base/Settings.h"
#include "notes/LeftOutFile.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "capture/LoginItem.h"
#include "update/Updater.h"
#include "update/Usage.h"
#include "app/shell/AppNotifications.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace kestrin {

// Backs the general settings rows by asking Settings and Updater anew on each read; the last
// folder error is the one value kept here. Updater signals and changes of watched settings keys
// are turned into this model's own notify signals, so a row is read again after its source moved.
// The updater is held weakly, and the methods that use it fall back to a default or do nothing
// once it is gone. A new notes folder, typed or picked, passes the checks in setNotesFolder before
// it is stored.
GeneralPaneModel::GeneralPaneModel(QObject* parent)
    : GeneralPaneModel(Settings::shared(), Updater::shared(), &LoginItem::shared(), parent)
{
}

// Settings is held by reference and must outlive the model; the updater and login item sit in
// QPointers and may be destroyed earlier.
GeneralPaneModel::GeneralPaneModel(Settings& settings, Updater& updater, QObject* loginItem, QObject* parent)
    : QObject(parent), settings_(settings), updater_(&updater), loginItem_(loginItem)
{
    // Four signals fold into one updaterChanged, since the update rows share it. The braced list
    // needs one common pointer type, so a signal with other parameters would need its own connect.
    for (auto signal : {&Updater::stateChanged, &Updater::statusTextChanged, &Updater::autoCheckChanged,
                        &Updater::lastCheckedChanged})
        connect(updater_, signal, this, &GeneralPaneModel::updaterChanged);
    // usage.id is left out because building the report in usageText can create it; announcing that
    // write would have the text read again for nothing.
    connect(settings_.watcher(), &SettingsWatcher::changed, this, [this](const QString& key) {
        // The switch, and the counters the box shows.
        if (key.startsWith(QLatin1String("usage.")) && key != QLatin1String("usage.id"))
            Q_EMIT shareUsageChanged();
        if (key == QLatin1String(NotesFolderSetting::key))
            Q_EMIT notesFolderChanged();
    });
}

QString GeneralPaneModel::version() const { return updater_ ? updater_->runningVersion() : Updater::appVersion(); }

QString GeneralPaneModel::checkTitle() const
{
    // && binds tighter than ?:, so a missing updater gives "Check for Updates", the idle title.
    return updater_ && updater_->busy() ? QStringLiteral("Checking…") : QStringLiteral("Check for Updates");
}

// A copy that can't replace itself keeps the button off even when idle.
bool GeneralPaneModel::checkEnabled() const { return updater_ && updater_->canUpdateItself() && !updater_->busy(); }

bool GeneralPaneModel::updateNowShown() const { return updater_ && updater_->state() == Updater::State::available; }

QString GeneralPaneModel::statusText() const { return updater_ ? updater_->statusText() : QString(); }

bool GeneralPaneModel::autoCheck() const { return updater_ && updater_->autoCheck(); }

void GeneralPaneModel::setAutoCheck(bool on)
{
    if (updater_)
        updater_->setAutoCheck(on);
}

bool GeneralPaneModel::shareUsage() const { return settings_.boolValue(QStringLiteral("usage.share"), true); }

void GeneralPaneModel::setShareUsage(bool on)
{
    // Compared before the write, as shareUsage() gives the new value afterwards. An unset switch
    // reads as true, so turning it on in fresh settings stores true but counts as no change.
    const bool changed = on != shareUsage();
    settings_.setBool(QStringLiteral("usage.share"), on);
    // The id goes after the switch is stored as off: from then on usageText returns early and
    // can't make a new one.
    if (!on)
        settings_.remove(QStringLiteral("usage.id"));
    if (changed)
        Q_EMIT shareUsageChanged();
}

QString GeneralPaneModel::usageText() const
{
    // Returns before the payload is built, so looking at the box while sharing is off creates no
    // id.
    if (!shareUsage())
        return QStringLiteral("Nothing: sharing is off.");
    // QJsonObject keeps its keys sorted; Indented writes one per line.
    const QJsonObject payload = Usage::detail::payload(settings_, QDateTime::currentDateTimeUtc());
    return QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Indented)).trimmed();
}

void GeneralPaneModel::checkForUpdates()
{
    if (updater_)
        updater_->requestCheck(true);
}

void GeneralPaneModel::installUpdate()
{
    if (updater_)
        updater_->requestInstall();
}

void GeneralPaneModel::reviewPermissions() { AppNotifications::shared().postShowPermissions(); }

QString GeneralPaneModel::updatesFootnote()
{
    return QStringLiteral("About once a day Kestrin asks its update server for the newest version number. "
                          "Updates are signed, and anything that isn't is refused.");
}

QString GeneralPaneModel::usageFootnote()
{
    return QStringLiteral(
        "I make Kestrin on my own, and seeing that people use it is what keeps me improving it. "
        "With this on, Kestrin sends a few anonymous numbers once a day: a random ID made on this computer (not "
        "linked to you or your email), the version, the system version, and how many answers, new notes and "
        "searches there have been. Never your notes, titles, folders, questions, answers or keys. "
        "Turning it off also forgets the random ID.");
}

QString GeneralPaneModel::selfUpdateNote() const { return updater_ ? updater_->selfUpdateNote() : QString(); }

QString GeneralPaneModel::notesFolder() const
{
    // The environment's folder wins over the stored one and is shown with its origin.
    if (NotesFolderSetting::isOverridden())
        return NotesFolderSetting::configured() + QStringLiteral(" (from KESTRIN_NOTES_FOLDER)");
    const QString folder = NotesFolderSetting::stored(settings_);
    return folder.isEmpty() ? QStringLiteral("No folder chosen yet") : folder;
}

// Checks run from the path itself to the folder's own refusal, and nothing is stored until both
// pass. Each outcome leads to notesFolderChanged, because the error text notifies through it too.
bool GeneralPaneModel::setNotesFolder(const QString& path)
{
    const QString folder = NotesFolderSetting::expand(path);
    const QFileInfo info(folder);
    // For a directory, the executable bit is the right to reach the entries inside; being readable
    // alone only lets the names be listed.
    if (folder.isEmpty() || !info.isDir() || !info.isReadable() || !info.isExecutable()) {
        notesFolderError_ =
            QStringLiteral("%1 is not a folder Kestrin can read.").arg(folder.isEmpty() ? path : folder);
        Q_EMIT notesFolderChanged();
        return false;
    }
    // An empty refusal means the folder is accepted. Assigning it unconditionally also wipes the
    // error of an earlier failed try.
    notesFolderError_ = NotesFolderSetting::refusal(folder);
    if (!notesFolderError_.isEmpty()) {
        Q_EMIT notesFolderChanged();
        return false;
    }
    // Choosing the current folder again succeeds without a write. The signal is still sent by
    // hand, since an old error may just have been cleared and no settings change will announce it.
    if (folder == NotesFolderSetting::stored(settings_)) {
        Q_EMIT notesFolderChanged();
        return true;
    }
    // No emit here: the watcher connection made in the constructor raises notesFolderChanged for
    // this key.
    NotesFolderSetting::store(settings_, folder);
    return true;
}

void GeneralPaneModel::chooseNotesFolder()
{
    const QString current = NotesFolderSetting::stored(settings_);
    const QString picked = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Choose your notes folder"),
                                                             current.isEmpty() ? QDir::homePath() : current);
    // A cancelled dialog gives an empty string, which leaves both the folder and any shown error
    // as they were. A refused folder is reported through notesFolderError, so the result isn't
    // needed.
    if (!picked.isEmpty())
        setNotesFolder(picked);
}

QStringList GeneralPaneModel::leftOutFiles() const
{
    const QString folder = DataDir::url();
    // Before the first index exists there is nothing to list, and NotesDB is not constructed at
    // all.
    if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("notes.sqlite"))))
        return {};
    QList<LeftOutFile> files;
    try {
        NotesDB db(folder);
        // Held while the entry is read. Being declared after db, the guard unlocks before db is
        // destroyed.
        std::lock_guard guard(db.lock);
        // A missing entry is passed on as empty text. If anything here throws, files keeps its
        // empty start value and the list comes out empty.
        files = LeftOutFile::fromJson(db.meta(QLatin1String(Indexer::kLeftOutKey)).value_or(QString()).toUtf8());
    } catch (const std::exception&) {
        // An index that can't be opened names no files; the app says why elsewhere.
    }
    QStringList out;
    for (const LeftOutFile& f : files)
        out.append(f.name + QStringLiteral(": ") + f.reason);
    return out;
}

} // namespace kestrin
