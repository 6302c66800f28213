// Records the user's voice for a dictated note: checks (and when undecided
// asks for) the microphone, records into a private file, publishes the input
// level and the elapsed time every 0.08 s for the recording panel, stops by
// itself at 20 minutes, and on stop hands back the recording's bytes and
// deletes it. The file lives in a folder only this user can open (0700),
// created exclusively (0600) under a name no one else can guess, and is gone
// once its bytes are read or the recording is dropped. One per new-note
// sheet, on the main thread.
//
//   VoiceRecorder rec;
//   co_await rec.start();                       // throws RecordingError with the user's sentence
//   std::optional<QByteArray> m4a = rec.stop(); // the file is deleted
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QTemporaryDir;

namespace kestrin {

class AudioRecorder;
class AudioService;

class VoiceRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)

public:
    static constexpr int kTickMs = 80;
    static constexpr double kLimitSeconds = 1200;
    static constexpr const char* kFileName = "kestrin-dictation.m4a";

    explicit VoiceRecorder(QObject* parent = nullptr);
    // Over a given service (tests).
    explicit VoiceRecorder(AudioService& service, QObject* parent = nullptr);
    ~VoiceRecorder() override;

    bool recording() const { return recording_; }
    float level() const { return level_; }
    double seconds() const { return seconds_; }
    bool didAutoStop() const { return didAutoStop_; }
    // The recording's file while there is one; empty otherwise.
    QString url() const { return path_; }

    QCoro::Task<> start();
    // Ends the recording; its bytes, or none when the file can't be read.
    std::optional<QByteArray> stop();
    // Deletes the recording (and its folder) and forgets the recorder.
    void cleanUp();
    // The meter's step; run by the timer.
    void tick();

    // 0 dB gives 1, -25 dB 0.5, -50 dB or less 0.
    static float levelFor(double decibels);

    static QString microphoneOffMessage();
    static QString dictationOffMessage();
    static QString notStartedMessage();

Q_SIGNALS:
    void recordingChanged();
    void levelChanged();
    void secondsChanged();

private:
    void setRecording(bool on);
    void setLevel(float level);
    void setSeconds(double seconds);
    // A fresh private folder and an empty file in it; false when either fails.
    bool makeFile();

    AudioService& service_;
    std::unique_ptr<AudioRecorder> recorder_;
    std::unique_ptr<QTemporaryDir> folder_;
    QString path_;
    QTimer timer_;
    bool recording_ = false;
    float level_ = 0;
    double seconds_ = 0;
    bool didAutoStop_ = false;
};

} // namespace kestrin
