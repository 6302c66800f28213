// The microphone as the dictation recorder sees it: whether the user lets us
// use it, asking when not yet decided, and a recorder that writes one file.
// The program installs the real one (platform/audio: Qt Multimedia encoded to
// AAC in M4A); tests install a fake.
#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace kestrin {

// One recording into one file, mono AAC at 16 kHz and 32 kbit/s in M4A.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    // Starts writing; false when the device doesn't start.
    virtual bool record() = 0;
    // Ends the recording and completes the file.
    virtual void stop() = 0;
    // The average power of the samples since the last call, in dB of full
    // scale (0 the loudest; -160 for silence).
    virtual double averagePower() = 0;
    // Seconds recorded so far.
    virtual double currentTime() const = 0;
};

class AudioService {
public:
    enum class Access { notDetermined, granted, denied };

    virtual ~AudioService() = default;
    virtual Access microphoneAccess() = 0;
    // Explains and asks; the user's answer.
    virtual QCoro::Task<bool> askForMicrophone() = 0;
    // A recorder for `path`; throws RecordingError with the reason when none can be made.
    virtual std::unique_ptr<AudioRecorder> makeRecorder(const QString& path) = 0;

    static AudioService& shared();
    static void setShared(AudioService* service);
};

} // namespace kestrin
