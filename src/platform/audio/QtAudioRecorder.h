// One dictation recording from the sound server's default input (else the
// first input Qt Multimedia lists): Qt Multimedia's
// QAudioSource delivers PCM, which is mixed to mono, resampled to 16 kHz and
// written as AAC/M4A; the level meter reads the same samples.
#pragma once

#include "capture/AudioService.h"
#include "platform/audio/AacM4aWriter.h"

#include <QAudioFormat>
#include <QObject>

#include <memory>
#include <vector>

class QAudioSource;
class QIODevice;
struct SwrContext;

namespace kestrin {

class QtAudioRecorder final : public QObject, public AudioRecorder {
    Q_OBJECT

public:
    explicit QtAudioRecorder(QString path);
    ~QtAudioRecorder() override;

    bool record() override;
    void stop() override;
    double averagePower() override;
    double currentTime() const override { return writer_.seconds(); }

    // Mono samples at `rate` in, 16 kHz out (tests feed it directly).
    void takeSamples(const float* mono, size_t count);

private:
    void readAvailable();

    QString path_;
    std::unique_ptr<QAudioSource> source_;
    QIODevice* input_ = nullptr;
    QAudioFormat format_;
    SwrContext* resampler_ = nullptr;
    AacM4aWriter writer_;
    double sumOfSquares_ = 0;
    size_t meterSamples_ = 0;
    bool running_ = false;
};

} // namespace kestrin
