// The dictation recorder's states, meter and private file.
#include "capture/VoiceRecorder.h"

#include "capture/AudioService.h"
#include "capture/RecordingError.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {

namespace {

// The user's own runtime folder when the session has one (never shared),
// else the temporary folder.
QString privateBase()
{
    // The session may name a runtime folder that doesn't exist, so it is used only when it is
    // really there.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

} // namespace

VoiceRecorder::VoiceRecorder(QObject* parent) : VoiceRecorder(AudioService::shared(), parent) {}

VoiceRecorder::VoiceRecorder(AudioService& service, QObject* parent) : QObject(parent), service_(service)
{
    timer_.setInterval(kTickMs);
    // The timer belongs to this object: it stops when the recorder goes.
    connect(&timer_, &QTimer::timeout, this, &VoiceRecorder::tick);
}

VoiceRecorder::~VoiceRecorder()
{
    timer_.stop();
    // The recorder is stopped before cleanUp() removes the file it writes to.
    if (recorder_)
        recorder_->stop();
    cleanUp();
}

QString VoiceRecorder::microphoneOffMessage()
{
    return QStringLiteral("Microphone access is off. Enable it for Kestrin in your desktop's sound settings.");
}

QString VoiceRecorder::dictationOffMessage()
{
    return QStringLiteral("Dictation is off, so you can type instead. To dictate, turn on the microphone in Settings → "
                          "General → Permissions.");
}

QString VoiceRecorder::notStartedMessage()
{
    return QStringLiteral("Couldn't start recording. Is a microphone connected?");
}

float VoiceRecorder::levelFor(double decibels) { return float(std::clamp((decibels + 50.0) / 50.0, 0.0, 1.0)); }

bool VoiceRecorder::makeFile()
{
    // The Xs are replaced with random characters. Until the end of this method the folder belongs
    // to the local pointer, so an early return removes it again.
    auto folder = std::make_unique<QTemporaryDir>(privateBase() + QStringLiteral("/kestrin-dictation-XXXXXX"));
    if (!folder->isValid())
        return false;
    QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = folder->filePath(QLatin1String(kFileName));
    // O_EXCL makes the call fail if anything already has this name, a symbolic link included, and
    // the mode applies from the moment the file exists. The descriptor is closed at once because
    // the recorder is given the path.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    // The members change only after both steps have worked, so a failure leaves them as they were.
    folder_ = std::move(folder);
    path_ = path;
    return true;
}

QCoro::Task<> VoiceRecorder::start()
{
    // Access is settled first, so a refusal throws before any file is made.
    switch (service_.microphoneAccess()) {
    case AudioService::Access::denied: throw RecordingError(microphoneOffMessage());
    case AudioService::Access::notDetermined: {
        QCoro::Task<bool> asking = service_.askForMicrophone();
        // This object must stay alive until the user has answered, since the code after the wait
        // uses its members.
        if (!co_await asking)
            throw RecordingError(dictationOffMessage());
        break;
    }
    case AudioService::Access::granted: break;
    }
    // Whatever an earlier recording left goes first.
    cleanUp();
    if (!makeFile())
        throw RecordingError(notStartedMessage());
    std::unique_ptr<AudioRecorder> recorder = service_.makeRecorder(path_);
    if (!recorder || !recorder->record()) {
        // The local recorder goes before the file does. It was never moved into recorder_, so
        // cleanUp() alone wouldn't release it.
        recorder.reset();
        cleanUp();
        throw RecordingError(notStartedMessage());
    }
    recorder_ = std::move(recorder);
    // Cleared only here, so after stop() the caller can still ask whether the last recording ended
    // by itself.
    didAutoStop_ = false;
    setRecording(true);
    setSeconds(0);
    timer_.start();
}

void VoiceRecorder::tick()
{
    if (!recorder_ || !recording_)
        return;
    setLevel(levelFor(recorder_->averagePower()));
    setSeconds(recorder_->currentTime());
    // At the limit the recorder stops, but it and its file are kept, so a later stop() still
    // returns the recorded bytes.
    if (seconds_ >= kLimitSeconds) {
        didAutoStop_ = true;
        setRecording(false);
        timer_.stop();
        recorder_->stop();
    }
}

std::optional<QByteArray> VoiceRecorder::stop()
{
    timer_.stop();
    // Stopped before the file is read, so that nothing is still being written to it.
    if (recorder_)
        recorder_->stop();
    setRecording(false);
    setLevel(0);
    // Stays empty when there is no file, as before a first start or on a second stop(). A file
    // that opens but holds nothing gives an empty array instead. The seconds keep their last
    // value.
    std::optional<QByteArray> bytes;
    if (!path_.isEmpty()) {
        QFile f(path_);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    cleanUp();
    return bytes;
}

// The order is recorder, file, folder, so nothing holds the file when it is removed. With nothing
// left to remove it does nothing, so it can be called repeatedly.
void VoiceRecorder::cleanUp()
{
    recorder_.reset();
    if (!path_.isEmpty())
        QFile::remove(path_);
    path_.clear();
    folder_.reset(); // removes the folder
}

void VoiceRecorder::setRecording(bool on)
{
    if (recording_ == on)
        return;
    recording_ = on;
    Q_EMIT recordingChanged();
}

void VoiceRecorder::setLevel(float level)
{
    // A steady level is not announced again on each tick; the other two setters follow the same
    // rule.
    if (level_ == level)
        return;
    level_ = level;
    Q_EMIT levelChanged();
}

void VoiceRecorder::setSeconds(double seconds)
{
    if (seconds_ == seconds)
        return;
    seconds_ = seconds;
    Q_EMIT secondsChanged();
}

} // namespace kestrin
