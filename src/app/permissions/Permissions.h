// The last known state of the six permissions, shared by every view that shows
// or asks for one: reading each from the system, asking when the user agrees,
// opening the place where a setting lives, and starting the application again
// when a permission only takes effect after a restart. One instance for the
// whole run (main thread); the system is reached through a PermissionBackend.
#pragma once

#include "app/permissions/PermissionKind.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin {

class PermissionBackend;
class Settings;

struct KnownBrowser {
    QString name;
    QString bundleId;
    friend bool operator==(const KnownBrowser&, const KnownBrowser&) = default;
};

class Permissions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Raw value of a kind → state name; kinds not read yet are missing.
    Q_PROPERTY(QVariantMap states READ statesMap NOTIFY statesChanged)
    // {name, bundleId} of each installed known browser, in table order.
    Q_PROPERTY(QVariantList browsers READ browsersList NOTIFY browsersChanged)
    // Where the setting last opened lives on this system (empty: nothing to say).
    Q_PROPERTY(QString settingsNotice READ settingsNotice NOTIFY settingsNoticeChanged)

public:
    static constexpr const char* kNotesBundle = "kestrin-notes-host";

    Permissions(Settings& defaults, std::unique_ptr<PermissionBackend> backend, QObject* parent = nullptr);
    ~Permissions() override;

    // The process's one instance, over the system's services.
    static Permissions& shared();
    static void setShared(Permissions* permissions);
    static Permissions* create(QQmlEngine*, QJSEngine*);

    static const QList<KnownBrowser>& knownBrowsers();

    const QHash<PermissionKind, PermissionState>& states() const { return states_; }
    // A kind without an entry reads as unknown.
    PermissionState state(PermissionKind kind) const { return states_.value(kind, PermissionState::unknown); }
    const QList<KnownBrowser>& browsers() const { return browsers_; }
    PermissionBackend& backend() { return *backend_; }
    QString settingsNotice() const { return settingsNotice_; }

    // Re-reads all six states and the installed browsers: browsers first,
    // states last, each published whole.
    QCoro::Task<> refresh();
    // Re-reads the notifications state alone, the others kept as last read:
    // all Home's offer is judged on. A whole refresh checks the notes too,
    // which on this system runs the notes host over the whole folder.
    QCoro::Task<> refreshNotifications();
    // Brings Kestrin forward, asks the system where it still can, else opens
    // the setting's place; ends with a refresh.
    QCoro::Task<> request(PermissionKind kind);
    // Turns a permission off: the application's own notification choice is
    // switched here; any other is turned off where its setting lives.
    QCoro::Task<> turnOff(PermissionKind kind);
    // The automation permission for one application; unknown when it is not running.
    QCoro::Task<PermissionState> automationState(QString bundleId, bool ask);

    // The Privacy & Security anchor of a kind, or for notifications the full
    // address of the application's notification settings.
    static QString settingsAnchor(PermissionKind kind);
    // The address opened for an anchor or a whole settings address.
    static QString settingsURL(const QString& anchorOrURL);
    void openSystemSettings(const QString& anchorOrURL);

    // Ends this process and starts the application again with the same
    // arguments, less the ones that made this run a test or a screenshot.
    void relaunch();
    static QStringList relaunchArguments(const QStringList& argumentsAfterProgram);
    // The shell line that waits in the background until process `pid` has
    // ended, pauses 0.4 s and starts `program` with `arguments`, each quoted.
    static QString relaunchScript(const QString& program, qint64 pid, const QStringList& arguments);

    // The answer of the reminders store's access request, once it exists; the
    // system's own request otherwise.
    void setRemindersAccessRequest(std::function<QCoro::Task<>()> request) { remindersRequest_ = std::move(request); }

    // For views.
    QVariantMap statesMap() const;
    QVariantList browsersList() const;
    Q_INVOKABLE QString stateOf(const QString& kind) const;
    // Starts a refresh, once the first window has drawn (it may start a process).
    Q_INVOKABLE void startRefresh();
    // The same for refreshNotifications().
    void startNotificationsRefresh();
    Q_INVOKABLE void startRequest(const QString& kind);
    Q_INVOKABLE void openSettingsOf(const QString& kind);
    Q_INVOKABLE QString explanation(const QString& kind) const;
    Q_INVOKABLE void reopen() { relaunch(); }

Q_SIGNALS:
    void statesChanged();
    void browsersChanged();
    void settingsNoticeChanged();
    // Each time a setting's place was asked for, with the sentence that says
    // where it lives on this system (also when it is the same as last time),
    // and after a request that left the user something to read.
    void settingsOpened(const QString& notice);

private:
    QCoro::Task<> launchHidden(QString bundleId);
    // Tells the views a sentence for the user (also when it is the same as last time).
    void publishNotice(const QString& notice);
    static PermissionState automationResult(int code);

    Settings& defaults_;
    std::unique_ptr<PermissionBackend> backend_;
    QHash<PermissionKind, PermissionState> states_;
    QList<KnownBrowser> browsers_;
    QString settingsNotice_;
    std::function<QCoro::Task<>()> remindersRequest_;
};

} // namespace kestrin
