// The microphone, mixed, resampled and encoded as it arrives.
#include "platform/audio/QtAudioRecorder.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>

namespace kestrin {

// Records from an audio input into an M4A file. record() picks a device and format, then sets up
// the resampler, the writer and the source in that order, so the output is ready before audio
// arrives. From then on readyRead drives readAvailable(), which mixes the channels to mono and
// hands them to takeSamples() for metering, resampling and encoding. stop() takes in what is still
// buffered and completes the file.
QtAudioRecorder::QtAudioRecorder(QString path) : path_(std::move(path)) {}

QtAudioRecorder::~QtAudioRecorder()
{
    // Completes a recording that is still running; after an earlier stop() it does nothing.
    stop();
    swr_free(&resampler_);
}

bool QtAudioRecorder::record()
{
    // The sound server's default input, else the first it lists.
    QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        if (inputs.isEmpty())
            return false;
        device = inputs.front();
    }
    QAudioFormat wanted;
    wanted.setSampleRate(AacM4aWriter::kSampleRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Int16);
    // The dictation format is used if the device offers it; otherwise the device's own format is
    // taken and converted as the audio comes in.
    format_ = device.isFormatSupported(wanted) ? wanted : device.preferredFormat();
    if (!format_.isValid() || format_.channelCount() < 1)
        return false;

    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    // Mono float on both sides, because readAvailable() has already mixed the channels; just the
    // rate changes.
    if (swr_alloc_set_opts2(&resampler_, &mono, AV_SAMPLE_FMT_FLT, AacM4aWriter::kSampleRate, &mono, AV_SAMPLE_FMT_FLT,
                            format_.sampleRate(), 0, nullptr)
            < 0
        || swr_init(resampler_) < 0)
        return false;
    if (!writer_.open(path_))
        return false;

    source_ = std::make_unique<QAudioSource>(device, format_);
    input_ = source_->start();
    if (!input_ || source_->error() != QAudio::NoError)
        return false;
    connect(input_, &QIODevice::readyRead, this, &QtAudioRecorder::readAvailable);
    // Set last, so stop() does nothing after a record() that failed.
    running_ = true;
    return true;
}

void QtAudioRecorder::readAvailable()
{
    if (!input_)
        return;
    const QByteArray bytes = input_->readAll();
    const int channels = format_.channelCount();
    const int frameBytes = format_.bytesPerFrame();
    if (frameBytes <= 0)
        return;
    // For 16-bit stereo a frame is 4 bytes, so 4096 bytes hold 1024 frames, and channel 1 of a
    // frame starts 2 bytes in.
    const qsizetype frames = bytes.size() / frameBytes;
    std::vector<float> mono(size_t(frames), 0.0f);
    const char* p = bytes.constData();
    for (qsizetype i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += format_.normalizedSampleValue(p + i * frameBytes + c * format_.bytesPerSample());
        // The mean keeps the mix within -1 to 1 for any channel count: 0.5 and -0.1 give 0.2.
        mono[size_t(i)] = sum / float(channels);
    }
    takeSamples(mono.data(), mono.size());
}

void QtAudioRecorder::takeSamples(const float* mono, size_t count)
{
    // The meter reads the samples before resampling, so the sum and the count are at the device's
    // rate.
    for (size_t i = 0; i < count; ++i)
        sumOfSquares_ += double(mono[i]) * mono[i];
    meterSamples_ += count;
    // Without a record() call there is no resampler, and the samples are passed on as they came.
    if (!resampler_) {
        writer_.write(mono, count);
        return;
    }
    // An upper bound that includes samples the resampler still holds; swr_convert() returns how
    // many were really made. At 48 kHz, 480 samples in give about 160 out.
    const int room = swr_get_out_samples(resampler_, int(count));
    std::vector<float> out(size_t(std::max(room, 0)));
    const auto* in = reinterpret_cast<const uint8_t*>(mono);
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    const int made = swr_convert(resampler_, &dst, room, &in, int(count));
    if (made > 0)
        writer_.write(out.data(), size_t(made));
}

double QtAudioRecorder::averagePower()
{
    if (meterSamples_ == 0)
        return -160;
    const double rms = std::sqrt(sumOfSquares_ / double(meterSamples_));
    // The reset makes each reading cover the samples since the one before.
    sumOfSquares_ = 0;
    meterSamples_ = 0;
    // Decibels relative to full scale: an rms of 0.1 gives -20. Silence would mean the logarithm
    // of 0, so it reads as the floor of -160.
    return rms > 0 ? std::max(-160.0, 20 * std::log10(rms)) : -160;
}

void QtAudioRecorder::stop()
{
    if (!running_)
        return;
    running_ = false;
    if (source_) {
        // Reads the last buffered audio while the source is still active; finish() has to come
        // after it, since the writer refuses samples from then on.
        readAvailable();
        source_->stop();
    }
    // The device belongs to source_. With the pointer cleared, a late readyRead returns at once.
    input_ = nullptr;
    writer_.finish();
}

} // namespace kestrin
