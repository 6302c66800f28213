// The self-updater's observable model: where it stands (state), when the feed
// was last read, the offer the user put off, the update that was just
// installed, and automatic checks. It checks the feed, downloads and proves
// the offered release (SHA-256 and Ed25519), stages it and hands it to the
// installer script. One lives for the whole run (shared()); the update-check
// test makes its own with another feed and key.
//
//   Updater& u = Updater::shared();
//   u.start();                              // when the main window opens
//   auto check = u.checkForUpdates(true);   // the user asked
//   co_await check;
//   if (u.state() == Updater::State::available) ...
#pragma once

#include "update/UpdateFeed.h"
#include "update/Versions.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kestrin {

class Settings;

class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY stateChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY stateChanged)
    Q_PROPERTY(QString offeredVersion READ offeredVersion NOTIFY stateChanged)
    Q_PROPERTY(QStringList offeredNotes READ offeredNotes NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool dismissed READ dismissed WRITE setDismissed NOTIFY dismissedChanged)
    Q_PROPERTY(bool hasJustUpdated READ hasJustUpdated NOTIFY justUpdatedChanged)
    Q_PROPERTY(QString justUpdatedVersion READ justUpdatedVersion NOTIFY justUpdatedChanged)
    Q_PROPERTY(QStringList justUpdatedNotes READ justUpdatedNotes NOTIFY justUpdatedChanged)
    Q_PROPERTY(bool autoCheck READ autoCheck WRITE setAutoCheck NOTIFY autoCheckChanged)
    Q_PROPERTY(QDateTime lastChecked READ lastCheckedOrInvalid NOTIFY lastCheckedChanged)
    Q_PROPERTY(QString appVersion READ runningVersion CONSTANT)
    Q_PROPERTY(bool canUpdateItself READ canUpdateItself CONSTANT)

public:
    enum class State { idle, available, downloading, failed, checking, upToDate, installing };
    Q_ENUM(State)

    // What the updater knows of the copy that runs: the seam tests use to
    // stand in for an installed release.
    struct Host {
        QString appRoot;    // the installed prefix; empty: this copy can't update itself
        QString version;    // the running version
        QString identifier; // the application's identifier
        QString builtInKey; // the key releases are signed with
        bool releaseBuild = false;
        QString stagingParent; // where archives and staging folders go
        QString logPath;       // the installer's log
        QString installerScript;
        qint64 pid = 0; // the process the installer waits for
        Versions::SystemVersion system;
        QStringList dataFolders; // the user's data, which no update may reach
        // What the start found of an update it had to leave cut short (see
        // UpdateRecovery); shown as a failure from the start.
        QString interruptedUpdate;

        // This process, as built and installed.
        static Host running();
    };

    // The shared updater: the built-in feed and key, the shared settings.
    static Updater& shared();
    static void setShared(Updater* updater);

    Updater(QUrl feedURL, QString publicKey, Settings& settings, Host host, bool demo, QObject* parent = nullptr);
    ~Updater() override;

    // The running version and the built-in key.
    static QString appVersion();
    static QString builtInPublicKey();

    State state() const { return state_; }
    QString stateName() const;
    double fraction() const { return fraction_; }
    QString failureMessage() const { return message_; }
    const std::optional<UpdateFeed>& offer() const { return offer_; }
    QString offeredVersion() const { return offer_ ? offer_->version : QString(); }
    QStringList offeredNotes() const { return offer_ && offer_->notes ? *offer_->notes : QStringList(); }
    bool busy() const;
    QString statusText() const;
    QString statusTextAt(const QDateTime& now) const;

    bool dismissed() const { return dismissed_; }
    void setDismissed(bool d);
    bool hasJustUpdated() const { return justUpdated_.has_value(); }
    QString justUpdatedVersion() const { return justUpdated_ ? justUpdated_->first : QString(); }
    QStringList justUpdatedNotes() const { return justUpdated_ ? justUpdated_->second : QStringList(); }
    bool autoCheck() const { return autoCheck_; }
    void setAutoCheck(bool on);
    std::optional<QDateTime> lastChecked() const { return lastChecked_; }
    QDateTime lastCheckedOrInvalid() const { return lastChecked_.value_or(QDateTime()); }
    QString runningVersion() const { return host_.version; }
    // Only a release build installed with its manifest replaces itself; any
    // other copy never reads the feed and never offers an update.
    bool canUpdateItself() const { return host_.releaseBuild && !host_.appRoot.isEmpty(); }
    // Why this copy never updates itself, in one line; empty when it does.
    QString selfUpdateNote() const;
    // Whether the last failure was of an install the user asked for (its
    // download, proofs, staging or hand-off), not of a check.
    bool installFailed() const { return state_ == State::failed && installFailed_; }

    const QUrl& feedURL() const { return feedURL_; }
    const QString& publicKey() const { return publicKey_; }
    const Host& host() const { return host_; }

    // Whether the installer starts the application again (the update test
    // turns it off), and what ends the application once the installer runs.
    bool relaunch = true;
    std::function<void()> terminate;

    // Schedules automatic checks once per run: 8 s from now, then every 3 h.
    Q_INVOKABLE void start();
    // An automatic check when one is due.
    QCoro::Task<void> checkIfDue();
    bool isDue(const QDateTime& now) const;

    QCoro::Task<void> checkForUpdates(bool userInitiated);
    QCoro::Task<void> installUpdate();
    // Downloads the feed's archive, publishing progress. Throws UpdateError
    // or the transport's error as UpdateError with its description.
    QCoro::Task<QByteArray> download(UpdateFeed feed);

    // The views' buttons: start the operations and return at once.
    Q_INVOKABLE void requestCheck(bool userInitiated);
    Q_INVOKABLE void requestInstall();
    Q_INVOKABLE void dismissUpdated();
    // Puts a failure away without a new check.
    Q_INVOKABLE void clearFailure();

    // Puts the updater in a state as a check or install would (previews of
    // the views, their tests).
    void present(State s, double fraction = 0.0, QString message = {}, std::optional<UpdateFeed> offer = {})
    {
        setState(s, fraction, std::move(message), std::move(offer));
    }

    // The longest archive taken when the feed names no size.
    static constexpr qint64 kDownloadCeiling = qint64(1) << 30;

Q_SIGNALS:
    void stateChanged();
    void statusTextChanged();
    void dismissedChanged();
    void justUpdatedChanged();
    void autoCheckChanged();
    void lastCheckedChanged();

private:
    void setState(State s, double fraction = 0.0, QString message = {}, std::optional<UpdateFeed> offer = {});
    void fail(const QString& message);
    QString archivePath(const QString& version) const;

    QUrl feedURL_;
    QString publicKey_;
    Settings& settings_;
    Host host_;
    bool demo_ = false;

    State state_ = State::idle;
    double fraction_ = 0.0;
    QString message_;
    std::optional<UpdateFeed> offer_;
    std::optional<QDateTime> lastChecked_;
    bool dismissed_ = false;
    std::optional<std::pair<QString, QStringList>> justUpdated_;
    bool autoCheck_ = true;
    bool installFailed_ = false;
    QTimer* timer_ = nullptr;
};

} // namespace kestrin
