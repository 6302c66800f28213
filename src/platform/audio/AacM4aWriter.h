// Writes mono float samples as AAC in an M4A file: 16 kHz, one channel,
// 32 kbit/s, the shape dictation is recorded and sent in.
#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace kestrin {

class AacM4aWriter {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kBitRate = 32000;

    AacM4aWriter();
    ~AacM4aWriter();
    AacM4aWriter(const AacM4aWriter&) = delete;
    AacM4aWriter& operator=(const AacM4aWriter&) = delete;

    // Opens `path` for writing (it may exist, empty); false with error() set.
    bool open(const QString& path);
    // Samples at kSampleRate, -1 to 1.
    bool write(const float* samples, size_t count);
    // Encodes what is left and completes the file.
    bool finish();

    QString error() const { return error_; }
    // Seconds of audio written so far.
    double seconds() const { return double(written_) / kSampleRate; }

private:
    struct State;
    bool encodeFrame(const float* samples, int count);
    bool drain();
    bool fail(const QString& what, int code = 0);

    std::unique_ptr<State> s_;
    std::vector<float> pending_;
    long long written_ = 0;
    long long pts_ = 0;
    bool finished_ = false;
    QString error_;
};

} // namespace kestrin
