// AAC in M4A through libavcodec and libavformat.
#include "platform/audio/AacM4aWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <cstring>

namespace kestrin {

// Encodes mono float samples to AAC and muxes them into an M4A container, holding the library
// objects of one recording in a State. open() has to succeed before write() accepts samples, and
// finish() ends the recording; headerWritten and finished_ make write() and finish() return false
// outside that span. Samples collect in pending_ until a whole encoder frame is there,
// encodeFrame() stamps and sends it, and drain() moves the finished packets into the file.
struct AacM4aWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool headerWritten = false;

    ~State()
    {
        // The stream gets no call of its own: it belongs to the format context and is freed with
        // it.
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            // Still set when the recording was not completed. finish() closes it with
            // avio_closep(), which nulls the pointer, so the file isn't closed twice.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

AacM4aWriter::AacM4aWriter() = default;

AacM4aWriter::~AacM4aWriter() = default;

// Returns false so that a caller can keep the reason and leave in one statement. A code of 0 means
// there is no library error to spell out.
bool AacM4aWriter::fail(const QString& what, int code)
{
    error_ = what;
    if (code) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        error_ += QStringLiteral(": ") + QString::fromUtf8(text);
    }
    return false;
}

bool AacM4aWriter::open(const QString& path)
{
    s_ = std::make_unique<State>();
    const QByteArray file = path.toUtf8();
    // "ipod" is the M4A flavour of the MP4 muxer.
    const AVOutputFormat* m4a = av_guess_format("ipod", nullptr, nullptr);
    // The format is passed explicitly, so the extension of the path doesn't choose the container.
    int rc = avformat_alloc_output_context2(&s_->format, m4a, nullptr, file.constData());
    if (rc < 0 || !s_->format)
        return fail(QStringLiteral("no M4A writer"), rc);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return fail(QStringLiteral("no AAC encoder"));
    s_->stream = avformat_new_stream(s_->format, nullptr);
    s_->codec = avcodec_alloc_context3(aac);
    if (!s_->stream || !s_->codec)
        return fail(QStringLiteral("out of memory"));
    s_->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s_->codec->sample_rate = kSampleRate;
    s_->codec->bit_rate = kBitRate;
    av_channel_layout_default(&s_->codec->ch_layout, 1);
    // One tick is one sample, so timestamps are plain sample counts: 16000 ticks make a second.
    s_->codec->time_base = AVRational{1, kSampleRate};
    // MP4 keeps the decoder's configuration in its header instead of in the packets, and the
    // encoder has to know this before avcodec_open2().
    if (s_->format->oformat->flags & AVFMT_GLOBALHEADER)
        s_->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(s_->codec, aac, nullptr)) < 0)
        return fail(QStringLiteral("the AAC encoder did not start"), rc);
    // Has to follow avcodec_open2(), which produces the configuration data copied here for the
    // header.
    if ((rc = avcodec_parameters_from_context(s_->stream->codecpar, s_->codec)) < 0)
        return fail(QStringLiteral("the M4A stream can't be set up"), rc);
    s_->stream->time_base = s_->codec->time_base;
    if ((rc = avio_open(&s_->format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return fail(QStringLiteral("the recording file can't be opened"), rc);
    if ((rc = avformat_write_header(s_->format, nullptr)) < 0)
        return fail(QStringLiteral("the M4A header can't be written"), rc);
    s_->headerWritten = true;
    s_->frame = av_frame_alloc();
    s_->packet = av_packet_alloc();
    if (!s_->frame || !s_->packet)
        return fail(QStringLiteral("out of memory"));
    return true;
}

bool AacM4aWriter::write(const float* samples, size_t count)
{
    if (!s_ || !s_->headerWritten || finished_)
        return false;
    pending_.insert(pending_.end(), samples, samples + count);
    written_ += qint64(count);
    const size_t frameSize = size_t(s_->codec->frame_size);
    size_t at = 0;
    // With a frame size of 1024 and 2500 samples pending, two frames are encoded, `at` ends at
    // 2048 and 452 samples wait for the next call.
    while (pending_.size() - at >= frameSize) {
        if (!encodeFrame(pending_.data() + at, int(frameSize)))
            return false;
        at += frameSize;
    }
    pending_.erase(pending_.begin(), pending_.begin() + qsizetype(at));
    return true;
}

bool AacM4aWriter::encodeFrame(const float* samples, int count)
{
    AVFrame* f = s_->frame;
    // The unref also resets the frame's fields, so they are set anew for every frame. The encoder
    // may still hold a reference to the previous buffer, hence a fresh one each time.
    av_frame_unref(f);
    f->nb_samples = count;
    f->format = s_->codec->sample_fmt;
    f->sample_rate = kSampleRate;
    av_channel_layout_copy(&f->ch_layout, &s_->codec->ch_layout);
    int rc = av_frame_get_buffer(f, 0);
    if (rc < 0)
        return fail(QStringLiteral("out of memory"), rc);
    // One channel means one plane, so data[0] takes the samples as they are.
    std::memcpy(f->data[0], samples, sizeof(float) * size_t(count));
    f->pts = pts_;
    // Frames of 1024 samples start at 0, 1024, 2048 and so on; a short last frame advances by its
    // own length.
    pts_ += count;
    if ((rc = avcodec_send_frame(s_->codec, f)) < 0)
        return fail(QStringLiteral("the AAC encoder refused the audio"), rc);
    return drain();
}

bool AacM4aWriter::drain()
{
    for (;;) {
        const int rc = avcodec_receive_packet(s_->codec, s_->packet);
        // EAGAIN means the encoder wants more input, EOF that it has been flushed; both end the
        // loop as a success.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return fail(QStringLiteral("the AAC encoder failed"), rc);
        // The muxer may replace the stream's time base when it writes the header, so the packet is
        // converted from the encoder's.
        av_packet_rescale_ts(s_->packet, s_->codec->time_base, s_->stream->time_base);
        s_->packet->stream_index = s_->stream->index;
        // Takes over the packet's reference and leaves the packet blank, ready for the next round.
        const int w = av_interleaved_write_frame(s_->format, s_->packet);
        if (w < 0)
            return fail(QStringLiteral("the recording can't be written"), w);
    }
}

bool AacM4aWriter::finish()
{
    if (!s_ || !s_->headerWritten || finished_)
        return false;
    // Set before the steps that can fail, so a second call returns false instead of flushing
    // again.
    finished_ = true;
    // The last frame may be shorter than the others.
    if (!pending_.empty() && !encodeFrame(pending_.data(), int(pending_.size())))
        return false;
    pending_.clear();
    // A null frame starts the flush: the encoder gives up the packets it was holding back, and
    // drain() then runs until EOF.
    int rc = avcodec_send_frame(s_->codec, nullptr);
    if (rc < 0 && rc != AVERROR_EOF)
        return fail(QStringLiteral("the AAC encoder failed"), rc);
    if (!drain())
        return false;
    // The trailer holds the index of the samples, which players need, so it comes after the last
    // packet and before the file is closed.
    if ((rc = av_write_trailer(s_->format)) < 0)
        return fail(QStringLiteral("the M4A file can't be completed"), rc);
    avio_closep(&s_->format->pb);
    return true;
}

} // namespace kestrin
