// The welcome screen's key check.
#include "app/shell/WelcomeModel.h"

#include "base/Demo.h"
#include "base/Error.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/store/Store.h"
#include "models/KeyStore.h"
#include "models/OpenRouter.h"
#include "models/TransportError.h"
#include "app/controls/RowList.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace kestrin {

// Serves two independent parts of the screen. For the key, submit() starts check(), a coroutine
// that asks the service, saves the key and tells the store, with checking_ barring a second run.
// For the folder, the choice lives in NotesFolderSetting, and notesFolderChanged makes the labels
// and rows be read from it again. The row list is a child of this object and is deleted with it.
WelcomeModel::WelcomeModel(Store& store, QObject* parent)
    : QObject(parent), store_(store), folderRows_(new RowList({"name", "path", "folder", "chosen"}, this))
{
    connect(this, &WelcomeModel::notesFolderChanged, this, [this] { updateFolderRows(); });
}

void WelcomeModel::setKey(const QString& key)
{
    if (key_ == key)
        return;
    key_ = key;
    Q_EMIT keyChanged();
    // canContinue is computed from key_ and checking_, so the setters of both must announce it.
    Q_EMIT canContinueChanged();
}

void WelcomeModel::setChecking(bool on)
{
    if (checking_ == on)
        return;
    checking_ = on;
    Q_EMIT checkingChanged();
    Q_EMIT canContinueChanged();
}

void WelcomeModel::setError(const std::optional<QString>& e)
{
    if (error_ == e)
        return;
    error_ = e;
    Q_EMIT errorChanged();
}

void WelcomeModel::submit()
{
    if (checking_)
        return;
    check();
}

QCoro::Task<> WelcomeModel::check()
{
    if (checking_)
        co_return;
    // Set before the first co_await, so a call arriving while the service is being asked finds
    // checking_ true and returns.
    setChecking(true);
    setError(std::nullopt);
    // The field can be edited during the wait; the copy ensures that the key saved is the one that
    // was checked.
    const QString typed = key_;
    // The model can be destroyed while the coroutine is suspended, so members are touched after
    // the wait only once this pointer has been tested.
    QPointer<WelcomeModel> self(this);
    std::optional<QString> failure;
    try {
        co_await OpenRouter::checkKey(typed);
        if (!self)
            co_return;
        // A key the service accepted but that could not be stored is a failure too.
        KeyStore::save(typed);
    } catch (const Error& e) {
        failure = e.message();
    } catch (const TransportError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // An exception from the wait jumps past the test inside the try block, so the pointer is
    // tested again here.
    if (!self)
        co_return;
    if (failure) {
        setError(failure);
    } else {
        // The key is read back from KeyStore, so the store's flag reflects what can be loaded.
        store_.setHasKey(!KeyStore::load().isEmpty());
    }
    // Comes after the error or the key flag is set, so listeners to checkFinished() find the
    // outcome in place.
    setChecking(false);
    Q_EMIT checkFinished();
}

QStringList WelcomeModel::folderChoices() const
{
    // The search runs on first use and its result is kept for the life of the model, in line with
    // the CONSTANT property.
    if (!folderChoices_)
        folderChoices_ = NotesFolderSetting::candidates(QDir::homePath());
    return *folderChoices_;
}

bool WelcomeModel::offersNotesFolder() const { return !Demo::isOn(); }

QString WelcomeModel::notesFolderLabel() const
{
    const QString folder = NotesFolderSetting::configured();
    return folder.isEmpty() ? QStringLiteral("Choose your notes folder") : folder;
}

QString WelcomeModel::notesFolderShown() const { return shortPath(NotesFolderSetting::configured()); }

QString WelcomeModel::shortPath(const QString& path)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path.isEmpty() || home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The added slash limits the match to whole folder names: with home /home/u, /home/u/Notes
    // becomes ~/Notes while /home/user2 stays as it is.
    if (path.startsWith(home + u'/'))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

RowList* WelcomeModel::folderRows() const
{
    // Filled on first reading; if no folders were found the list stays empty and is rebuilt from
    // the cached choices each time.
    if (folderRows_->count() == 0)
        updateFolderRows();
    return folderRows_;
}

void WelcomeModel::updateFolderRows() const
{
    const QString chosen = NotesFolderSetting::configured();
    QVariantList rows;
    for (const QString& folder : folderChoices()) {
        QVariantMap row;
        row.insert(QStringLiteral("name"), QFileInfo(folder).fileName());
        row.insert(QStringLiteral("path"), shortPath(folder));
        row.insert(QStringLiteral("folder"), folder);
        row.insert(QStringLiteral("chosen"), QDir::cleanPath(folder) == chosen);
        rows.append(row);
    }
    folderRows_->setRows(std::move(rows));
}

void WelcomeModel::useNotesFolder(const QString& path)
{
    // The checks use the expanded path, but the path is stored as given. A refused folder changes
    // nothing and emits no signal.
    const QString folder = NotesFolderSetting::expand(path);
    if (!QFileInfo(folder).isDir() || !NotesFolderSetting::refusal(folder).isEmpty())
        return;
    NotesFolderSetting::store(path);
    Q_EMIT notesFolderChanged();
}

void WelcomeModel::chooseNotesFolder()
{
    const QString picked =
        QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Choose your notes folder"), QDir::homePath());
    // The picker returns an empty string when cancelled, which leaves the current folder in place.
    if (!picked.isEmpty())
        useNotesFolder(picked);
}

} // namespace kestrin
