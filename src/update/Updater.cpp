// The updater: state, automatic checks, the check, the download and the install.
#include "update/Updater.h"

#include "base/Demo.h"
#include "base/InstallLayout.h"
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/Dates.h"
#include "update/AppManifest.h"
#include "update/UpdateError.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateRecovery.h"
#include "update/UpdateRequest.h"
#include "update/UpdateSigning.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <qcoro/qcorotimer.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#ifndef KESTRIN_UPDATE_PUBLIC_KEY
#define KESTRIN_UPDATE_PUBLIC_KEY ""
#endif
#ifndef KESTRIN_RELEASE_BUILD
// With the default of 0 Host::running() reports no release build, so canUpdateItself() is false
// and such a copy neither reads the feed nor installs.
#define KESTRIN_RELEASE_BUILD 0
#endif

namespace kestrin {

namespace {

const QString kAuto = QStringLiteral("update.auto");
const QString kLastCheck = QStringLiteral("update.lastCheck");
// These two keys carry the news of an update across the restart: installUpdate() writes them, the
// next start's constructor reads them, and dismissUpdated() removes them.
const QString kInstalledVersion = QStringLiteral("update.installedVersion");
const QString kInstalledNotes = QStringLiteral("update.installedNotes");

constexpr int kFirstCheckMs = 8000;
constexpr int kTimerMs = 10800 * 1000;
// The timer ticks every 3 h, but a check is due only 12 h after the last one that read a valid
// feed. With punctual ticks, a check 8 s after start makes the 12 h tick come at an age of about
// 43192 s, just short, so the 15 h tick does the next check.
constexpr qint64 kDueSeconds = 43200;
constexpr qint64 kProgressStep = 65536;
constexpr qint64 kFeedCeiling = 1 << 20;

QString osDescription(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Writes the archive where no one else can have put a file or a link first,
// readable by this user only.
void writeExclusively(const QString& path, const QByteArray& bytes)
{
    // O_EXCL makes the open fail if anything already has this name, a link included, and O_CLOEXEC
    // keeps the descriptor from programs started later, such as the installer.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw UpdateError(osDescription(errno));
    qint64 written = 0;
    // write() may take fewer bytes than asked, so the loop goes on from where the last call
    // stopped; a call interrupted by a signal is simply repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Kept before close(), which may overwrite errno.
            const int code = errno;
            ::close(fd);
            throw UpdateError(osDescription(code));
        }
        written += n;
    }
    // Some file systems report a failed write only on close, so its result counts as part of the
    // write.
    if (::close(fd) != 0)
        throw UpdateError(osDescription(errno));
}

// Results are ignored on purpose: this runs as cleanup, and a leftover file must not hide the
// error being reported or stop the hand-off.
void removeQuietly(const QString& path)
{
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

// Taken once, when the updater is built. appRoot stays empty unless the program is installed and a
// manifest can be read at its prefix, and an empty appRoot is what turns self-updating off.
Updater::Host Updater::Host::running()
{
    Host h;
    if (InstallLayout::isInstalled()) {
        // The prefix is two folders above the program's: /opt/k/lib/app gives /opt/k.
        // canonicalPath() also resolves links, and returns an empty string when the path doesn't
        // exist.
        const QString prefix = QDir(InstallLayout::programDir() + QStringLiteral("/../..")).canonicalPath();
        if (!prefix.isEmpty() && AppManifest::read(prefix))
            h.appRoot = prefix;
    }
    h.version = appVersion();
    h.identifier = AppManifest::ownIdentifier();
    h.builtInKey = builtInPublicKey();
    h.releaseBuild = KESTRIN_RELEASE_BUILD != 0;
    h.stagingParent = QDir::tempPath();
    h.logPath =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kestrin/update.log");
    h.installerScript = QDir(InstallLayout::programDir()).filePath(QLatin1String(UpdateInstaller::kScriptName));
    h.pid = QCoreApplication::applicationPid();
    h.system = Versions::runningSystem();
    h.dataFolders = InstallLayout::userDataFolders();
    h.interruptedUpdate = UpdateRecovery::last().notice;
    return h;
}

Updater& Updater::shared()
{
    return sharedInstance<Updater>([] {
        return new Updater(UpdateFeed::builtInURL(), builtInPublicKey(), Settings::shared(), Host::running(),
                           Demo::isOn());
    });
}

void Updater::setShared(Updater* updater) { installShared(updater); }

QString Updater::appVersion() { return QStringLiteral(KESTRIN_VERSION); }

QString Updater::builtInPublicKey() { return QStringLiteral(KESTRIN_UPDATE_PUBLIC_KEY); }

// Restores what earlier runs left in the settings. The members are set directly, without signals,
// since nothing can be connected yet.
Updater::Updater(QUrl feedURL, QString publicKey, Settings& settings, Host host, bool demo, QObject* parent)
    : QObject(parent), feedURL_(std::move(feedURL)), publicKey_(std::move(publicKey)), settings_(settings),
      host_(std::move(host)), demo_(demo)
{
    terminate = [] { QCoreApplication::quit(); };
    const QVariant autoValue = settings_.value(kAuto);
    // Automatic checks are on unless a real boolean says otherwise; a missing value or one of
    // another type counts as on.
    autoCheck_ = autoValue.typeId() == QMetaType::Bool ? autoValue.toBool() : true;
    lastChecked_ = settings_.dateValue(kLastCheck);
    // An update the last run left cut short shows as a failure from the start, and isDue() holds
    // automatic checks back while that message stands.
    if (!host_.interruptedUpdate.isEmpty()) {
        state_ = State::failed;
        message_ = host_.interruptedUpdate;
    }
    if (demo_)
        return;
    const QVariant installed = settings_.value(kInstalledVersion);
    // The version stored before the hand-off equals the running one only if the installer really
    // replaced the program. After an install that didn't take, the old version still runs, the two
    // differ and no news is shown.
    if (installed.typeId() != QMetaType::QString || installed.toString() != host_.version)
        return;
    justUpdated_ = std::make_pair(installed.toString(), settings_.stringListValue(kInstalledNotes));
}

Updater::~Updater() = default;

QString Updater::stateName() const
{
    switch (state_) {
    case State::idle: return QStringLiteral("idle");
    case State::available: return QStringLiteral("available");
    case State::downloading: return QStringLiteral("downloading");
    case State::failed: return QStringLiteral("failed");
    case State::checking: return QStringLiteral("checking");
    case State::upToDate: return QStringLiteral("upToDate");
    case State::installing: return QStringLiteral("installing");
    }
    return {};
}

bool Updater::busy() const
{
    return state_ == State::checking || state_ == State::downloading || state_ == State::installing;
}

QString Updater::statusText() const { return statusTextAt(QDateTime::currentDateTime()); }

// The time is a parameter so that the "Last checked" text can be worked out for any moment;
// statusText() passes the current one.
QString Updater::statusTextAt(const QDateTime& now) const
{
    switch (state_) {
    case State::available: return QStringLiteral("Version ") + offeredVersion() + QStringLiteral(" is available.");
    case State::downloading:
        // Truncated, not rounded, so 0.999 shows as 99% and 100% appears only when the fraction
        // reaches 1.
        return QStringLiteral("Downloading… ") + QString::number(qint64(std::trunc(fraction_ * 100)))
               + QLatin1Char('%');
    case State::failed: return message_;
    case State::idle:
        if (!canUpdateItself())
            return selfUpdateNote();
        if (!lastChecked_)
            return QStringLiteral("Not checked yet");
        return QStringLiteral("Last checked ") + text::relativeDate(*lastChecked_, now);
    case State::checking: return QStringLiteral("Checking…");
    case State::upToDate: return QStringLiteral("You're up to date.");
    case State::installing: return QStringLiteral("Installing. Kestrin will restart.");
    }
    return {};
}

QString Updater::selfUpdateNote() const
{
    if (canUpdateItself())
        return {};
    return QStringLiteral("This copy is managed by your package manager or was built from source; update it there.");
}

// The one place where state, fraction, message and offer change after construction. They change
// together: an argument left out resets its member, so setState(State::downloading) also drops the
// offer.
void Updater::setState(State s, double fraction, QString message, std::optional<UpdateFeed> offer)
{
    // Done before the comparison below, so the mark of a failed install never outlives the move to
    // another state.
    if (s != State::failed)
        installFailed_ = false;
    // An identical state is not announced again, which spares the views needless updates when a
    // check ends where it began.
    const bool same = s == state_ && fraction == fraction_ && message == message_ && offer == offer_;
    if (same)
        return;
    state_ = s;
    fraction_ = fraction;
    message_ = std::move(message);
    offer_ = std::move(offer);
    // Emitted only after all four members are set, so a slot that reads any of them sees the new
    // state whole.
    Q_EMIT stateChanged();
    Q_EMIT statusTextChanged();
}

void Updater::fail(const QString& message) { setState(State::failed, 0.0, message); }

void Updater::setDismissed(bool d)
{
    if (d == dismissed_)
        return;
    dismissed_ = d;
    Q_EMIT dismissedChanged();
}

// Stored even when the value is unchanged, so that a choice of "on" is written down where until
// then only the default held.
void Updater::setAutoCheck(bool on)
{
    const bool changed = on != autoCheck_;
    autoCheck_ = on;
    if (changed)
        Q_EMIT autoCheckChanged();
    settings_.setBool(kAuto, on);
}

// The stored keys must go too, or the next start of this same version would show the news again.
void Updater::dismissUpdated()
{
    justUpdated_.reset();
    Q_EMIT justUpdatedChanged();
    settings_.remove(kInstalledVersion);
    settings_.remove(kInstalledNotes);
}

// Going back to idle also lets automatic checks resume if the failure was the notice of an
// interrupted update, since isDue() looks for that notice in the failed state.
void Updater::clearFailure()
{
    if (state_ == State::failed)
        setState(State::idle);
}

void Updater::start()
{
    // An existing timer means start() already ran, so further calls do nothing. Demo runs and
    // copies that can't update themselves get no timer at all.
    if (timer_ || demo_ || !canUpdateItself())
        return;
    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMs);
    QPointer<Updater> self(this);
    connect(timer_, &QTimer::timeout, this, [self] {
        if (self)
            self->checkIfDue();
    });
    timer_->start();
    QTimer::singleShot(kFirstCheckMs, this, [self] {
        if (self)
            self->checkIfDue();
    });
}

// Decides from members and the given time only, and changes nothing. The idle, upToDate and failed
// states may lead to a check, failed only if it isn't the notice of an interrupted update.
bool Updater::isDue(const QDateTime& now) const
{
    if (!autoCheck_ || !canUpdateItself())
        return false;
    // An update cut short that this start couldn't finish stays said until
    // the person puts it away.
    if (state_ == State::failed && !host_.interruptedUpdate.isEmpty() && message_ == host_.interruptedUpdate)
        return false;
    // A running operation must not be disturbed, and a standing offer needs no second look.
    if (state_ == State::downloading || state_ == State::installing || state_ == State::checking
        || state_ == State::available)
        return false;
    if (!lastChecked_)
        return true;
    // A last check in the future (a clock set back, a value from elsewhere)
    // would otherwise stop every automatic check until that time came.
    const qint64 age = lastChecked_->secsTo(now);
    // An age of 43199 s is not due, 43200 s is, and -5 s is as well.
    return age < 0 || age >= kDueSeconds;
}

QCoro::Task<void> Updater::checkIfDue()
{
    if (!isDue(QDateTime::currentDateTimeUtc()))
        co_return;
    auto check = checkForUpdates(false);
    co_await std::move(check);
}

// A QCoro task starts at once and runs on after its Task object is dropped, so the call returns at
// the first wait and the outcome arrives through the signals.
void Updater::requestCheck(bool userInitiated) { checkForUpdates(userInitiated); }

void Updater::requestInstall() { installUpdate(); }

// A check the user asked for shows its progress and its failure; an automatic one leaves the state
// alone until it has a valid feed, and fails silently.
QCoro::Task<void> Updater::checkForUpdates(bool userInitiated)
{
    // A copy that can't replace itself has nothing to ask the feed.
    if (busy() || !canUpdateItself())
        co_return;
    if (userInitiated) {
        setState(State::checking);
        // Asking again brings back an offer that was put off earlier; an automatic check leaves it
        // put off.
        setDismissed(false);
    }
    // The updater may be destroyed while the request runs, so no member may be touched after the
    // wait until this pointer has been tested.
    QPointer<Updater> self(this);
    QString failure;
    std::optional<UpdateFeed> feed;
    {
        const QByteArray agent = QByteArrayLiteral("Kestrin/") + host_.version.toUtf8();
        auto request = UpdateRequest::get(feedURL_, agent, 15000, kFeedCeiling);
        const UpdateRequest::Result answer = co_await std::move(request);
        if (!self)
            co_return;
        // A feed cut off at the ceiling is kept out of this branch, so it is reported as an
        // improper answer and not with the transport's error text.
        if (!answer.answered && !answer.tooLong) {
            failure = answer.error;
        } else if (answer.tooLong || answer.status != 200) {
            failure = QStringLiteral("The update server didn't answer properly.");
        } else {
            try {
                feed = UpdateFeed::validate(answer.body);
            } catch (const UpdateError& e) {
                failure = e.message();
            }
        }
    }
    if (!feed) {
        if (userInitiated)
            fail(QStringLiteral("Couldn't check for updates: ") + failure);
        co_return;
    }

    // Recorded only once a valid feed was read. After a failure the old time stands, so the check
    // stays due and the next timer tick tries again.
    lastChecked_ = QDateTime::currentDateTimeUtc();
    settings_.setDate(kLastCheck, *lastChecked_);
    Q_EMIT lastCheckedChanged();
    // The idle text contains the time of the last check, and setState() below emits nothing if the
    // state turns out the same.
    Q_EMIT statusTextChanged();

    // Only a result of 1 counts as newer, so an equal or older version in the feed is never
    // offered.
    const bool newer = Versions::compare(feed->version, host_.version) == 1;
    const bool runsHere = Versions::isSystemAtLeast(feed->minimumSystemVersion, host_.system.major, host_.system.minor,
                                                    host_.system.patch);
    if (newer && runsHere)
        setState(State::available, 0.0, {}, feed);
    else if (userInitiated || state_ != State::available)
        setState(State::upToDate);
}

QString Updater::archivePath(const QString& version) const
{
    // The random UUID gives each attempt its own name, so a leftover archive doesn't make the
    // exclusive open in writeExclusively() fail.
    return QDir(host_.stagingParent)
        .filePath(QStringLiteral("kestrin-") + version + QLatin1Char('-')
                  + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tar.gz"));
}

QCoro::Task<QByteArray> Updater::download(UpdateFeed feed)
{
    const QUrl url(feed.url, QUrl::StrictMode);
    // A relative address such as files/a.tar.gz is a valid QUrl but has no scheme, so it is
    // refused here as well.
    if (!url.isValid() || url.scheme().isEmpty())
        throw UpdateError(QStringLiteral("The update has no download address."));

    // Never more than the feed promised, nor past a fixed ceiling.
    const qint64 ceiling = feed.size && *feed.size > 0 ? std::min(*feed.size, kDownloadCeiling) : kDownloadCeiling;
    QPointer<Updater> self(this);
    qint64 nextReport = kProgressStep;
    const std::optional<qint64> promised = feed.size;
    // nextReport is held by reference: it lives in this coroutine's frame, which stays alive while
    // the request is awaited.
    auto progress = [self, &nextReport, promised](qint64 received, qint64 announced) {
        const qint64 total = announced > 0 ? announced : promised.value_or(0);
        if (received < nextReport)
            return;
        // Skips every step the new data already passed. With 200000 bytes received, nextReport
        // goes from 65536 to 262144 and reached below is 196608, so a total of 1,000,000 gives a
        // fraction of about 0.197.
        while (nextReport <= received)
            nextReport += kProgressStep;
        // The progress of the last whole step, as if read byte by byte.
        const qint64 reached = (received / kProgressStep) * kProgressStep;
        // Without a total from the server or the feed there is nothing to divide by, and the
        // fraction stays at 0.
        if (total > 0 && self)
            self->setState(State::downloading, std::min(1.0, double(reached) / double(total)));
    };
    const QByteArray agent = QByteArrayLiteral("Kestrin/") + host_.version.toUtf8();
    auto request = UpdateRequest::get(url, agent, 60000, ceiling, progress);
    UpdateRequest::Result answer = co_await std::move(request);
    // Tested before answered, so that a download stopped at the ceiling gets this message and not
    // a general transport error.
    if (answer.tooLong)
        throw UpdateError(QStringLiteral("The download is larger than the update said it would be, so it was not "
                                         "installed."));
    if (!answer.answered)
        throw UpdateError(answer.error);
    if (answer.status == 503)
        throw UpdateError(QStringLiteral("Kestrin's update server is having a problem right now, so the update "
                                         "didn't download. Try again later."));
    if (answer.status != 200)
        throw UpdateError(QStringLiteral("The download failed (the server said ") + QString::number(answer.status)
                          + QStringLiteral(")."));
    co_return std::move(answer.body);
}

// Downloads, proves, writes, stages and hands over, in that order. Each step throws on failure,
// and the handlers below clean up and turn the error into the failed state.
QCoro::Task<void> Updater::installUpdate()
{
    // Leaving the available state at the first step also makes a second press do nothing while an
    // install is under way.
    if (state_ != State::available || !offer_)
        co_return;
    // A copy, because setState(State::downloading) below empties offer_.
    const UpdateFeed feed = *offer_;

    // Builds from source and distribution packages are not ours to replace;
    // they never download.
    if (!canUpdateItself()) {
        fail(QStringLiteral("This build can't update itself. Download the new version from ")
             + UpdateInstaller::makerWebsite() + QLatin1Char('.'));
        // setState() has already emitted with the flag still unset, so the flag is set afterwards
        // and the signal sent again for views that read installFailed().
        installFailed_ = true;
        Q_EMIT stateChanged();
        co_return;
    }

    QPointer<Updater> self(this);
    QString archive;
    QString staging;
    try {
        setState(State::downloading, 0.0);
        auto fetching = download(feed);
        const QByteArray bytes = co_await std::move(fetching);
        if (!self)
            co_return;

        // Both proofs are made on the bytes in memory, before anything reaches the disk. The
        // feed's digest is lowered so that the letter case it was written in doesn't matter.
        if (UpdateSigning::sha256Hex(bytes) != feed.sha256.toLower())
            throw UpdateError(QStringLiteral("The download was corrupted, so it was not installed. Try again."));
        // A release build trusts its own key only, whatever key it was handed.
        const bool keyTrusted = !host_.releaseBuild || publicKey_ == host_.builtInKey;
        // A build that isn't a release may use another key, but the signature must still verify
        // against that key.
        if (!keyTrusted || !UpdateSigning::verify(publicKey_, feed.signature, bytes))
            throw UpdateError(QStringLiteral("The download isn't signed by Kestrin, so it was NOT installed."));

        setState(State::installing);
        QDir().mkpath(host_.stagingParent);
        const QString path = archivePath(feed.version);
        writeExclusively(path, bytes);
        // Set only after the write succeeded, so cleanup never deletes a file that was already
        // there and made the exclusive open fail.
        archive = path;

        const UpdateInstaller::Staged staged =
            UpdateInstaller::stage(archive, host_.version, feed.version, host_.identifier, host_.stagingParent);
        staging = staged.directory;
        // Stored before the hand-off, so the new version finds it at its first start. If the
        // install fails, the handlers remove the version; notes without a matching version are
        // never read.
        settings_.setString(kInstalledVersion, feed.version);
        settings_.setStringList(kInstalledNotes, feed.notes.value_or(QStringList()));
        QStringList kept;
        UpdateInstaller::install(staged, host_.appRoot, host_.pid, relaunch, host_.logPath, host_.installerScript,
                                 host_.dataFolders, &kept);
        // The person's changed resources that were moved aside are named
        // with the notes the new version shows once it runs.
        if (!kept.isEmpty())
            settings_.setStringList(kInstalledNotes, feed.notes.value_or(QStringList()) + kept);
    } catch (const UpdateError& e) {
        // The paths are empty until their files exist, so only what this attempt made is removed,
        // and that happens even if the updater is gone by now.
        if (!archive.isEmpty())
            removeQuietly(archive);
        if (!staging.isEmpty())
            removeQuietly(staging);
        if (self) {
            settings_.remove(kInstalledVersion);
            fail(e.message());
            installFailed_ = true;
            Q_EMIT stateChanged();
        }
        co_return;
    } catch (const std::exception& e) {
        if (!archive.isEmpty())
            removeQuietly(archive);
        if (!staging.isEmpty())
            removeQuietly(staging);
        if (self) {
            settings_.remove(kInstalledVersion);
            fail(QString::fromLocal8Bit(e.what()));
            installFailed_ = true;
            Q_EMIT stateChanged();
        }
        co_return;
    }

    // The default, QCoreApplication::quit(), only asks the event loop to end, so the line after it
    // still runs. The archive is no longer needed once it is staged; the staging folder is left in
    // place.
    if (terminate)
        terminate();
    removeQuietly(archive);
}

} // namespace kestrin

// Its meta-object here, not in the core's one shared moc file: a program that
// never updates (the tool) then links neither the updater nor its archive and
// crypto libraries.
#include "moc_Updater.cpp"
