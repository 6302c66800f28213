// The dictation recorder over a fake microphone (its states, meter, limit,
// messages and private file), and the encoder for real: a generated tone
// written as AAC/M4A and read back.
#include "capture/AudioService.h"
#include "capture/RecordingError.h"
#include "capture/VoiceRecorder.h"
#include "platform/audio/AacM4aWriter.h"
#include "platform/audio/QtAudioRecorder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>

#include <sys/stat.h>

using namespace kestrin;

namespace {

// A microphone whose power and clock the test sets; it writes a few bytes to
// its file so that stop() has something to read.
class FakeMicrophone final : public AudioService {
public:
    // Reads power and time from the microphone at each call, so a test steers a running recorder
    // by setting fields on mic. It holds a reference, so the microphone must outlive it; the tests
    // declare mic before rec for that.
    struct Recorder final : AudioRecorder {
        FakeMicrophone& mic;
        QString path;
        Recorder(FakeMicrophone& m, QString p) : mic(m), path(std::move(p)) {}
        bool record() override
        {
            // A refused start returns before the file is touched. Otherwise, opening for writing
            // empties an existing file but keeps its mode; a file created here would get the
            // umask's default, such as 0644, so the 0600 the test expects isn't set here.
            if (!mic.starts)
                return false;
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("fake m4a bytes");
            return true;
        }
        void stop() override { ++mic.stops; }
        double averagePower() override { return mic.power; }
        double currentTime() const override { return mic.time; }
    };

    Access access = Access::granted;
    bool answer = false;
    bool starts = true;
    double power = -160;
    double time = 0;
    int asks = 0;
    int stops = 0;
    QString lastPath;

    Access microphoneAccess() override { return access; }
    QCoro::Task<bool> askForMicrophone() override
    {
        ++asks;
        co_return answer;
    }
    std::unique_ptr<AudioRecorder> makeRecorder(const QString& path) override
    {
        lastPath = path;
        return std::make_unique<Recorder>(*this, path);
    }
};

int modeOf(const QString& path)
{
    // The mask drops the file type: a folder's 040700 gives 0700. A failed stat gives -1, which
    // matches no mode.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Runs a start to its end; the RecordingError message when it threw.
std::optional<QString> startNow(VoiceRecorder& rec)
{
    std::optional<QString> error;
    bool done = false;
    // The lambda needs a name: the coroutine reaches error and done through the closure object,
    // which must live until the coroutine ends. done is set after the catch, so a start that
    // throws RecordingError ends the wait as well.
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await rec.start();
        } catch (const RecordingError& e) {
            error = e.message();
        }
        done = true;
    };
    QCoro::Task<> task = run();
    test::waitUntil([&] { return done; }, 5000);
    return error;
}

} // namespace

TEST(VoiceRecorder, LevelFromDecibels)
{
    // The points lie on (db + 50) / 50 held between 0 and 1: -25 gives 0.5, -160 would give -2.2
    // and becomes 0, 6 would give 1.12 and becomes 1.
    for (const auto& [db, level] : {std::pair{0.0, 1.0f}, {-25.0, 0.5f}, {-50.0, 0.0f}, {-160.0, 0.0f}, {6.0, 1.0f}})
        EXPECT_FLOAT_EQ(VoiceRecorder::levelFor(db), level) << db;
}

TEST(VoiceRecorder, RecordsIntoAPrivateFileAndDeletesItOnStop)
{
    FakeMicrophone mic;
    VoiceRecorder rec(mic);
    EXPECT_EQ(startNow(rec), std::nullopt);
    EXPECT_TRUE(rec.recording());
    const QFileInfo file(rec.url());
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.fileName(), QStringLiteral("kestrin-dictation.m4a"));
    // Only the user may open the folder or the file.
    EXPECT_EQ(modeOf(file.path()), 0700);
    EXPECT_EQ(modeOf(file.filePath()), 0600);
    EXPECT_NE(file.path(), QStringLiteral("/tmp"));

    mic.power = -25;
    mic.time = 3.5;
    rec.tick();
    EXPECT_FLOAT_EQ(rec.level(), 0.5f);
    EXPECT_DOUBLE_EQ(rec.seconds(), 3.5);

    const QString folder = file.path();
    const std::optional<QByteArray> bytes = rec.stop();
    EXPECT_EQ(bytes, QByteArray("fake m4a bytes"));
    EXPECT_FALSE(rec.recording());
    EXPECT_EQ(rec.level(), 0.0f);
    // The static exists() asks the disk again, while the QFileInfo object may still hold the
    // answer from before the deletion.
    EXPECT_FALSE(QFileInfo::exists(file.filePath()));
    EXPECT_FALSE(QFileInfo::exists(folder));

    // Another start gets a fresh file and a fresh clock.
    mic.time = 0;
    EXPECT_EQ(startNow(rec), std::nullopt);
    // The clock is the microphone's, which is why it was set back to 0 first: a tick during the
    // start's wait could otherwise bring 3.5 back.
    EXPECT_EQ(rec.seconds(), 0);
    EXPECT_FALSE(rec.didAutoStop());
    EXPECT_NE(rec.url(), file.filePath());
    rec.cleanUp();
}

TEST(VoiceRecorder, StopsByItselfAtTwentyMinutesAndKeepsTheFile)
{
    FakeMicrophone mic;
    VoiceRecorder rec(mic);
    ASSERT_EQ(startNow(rec), std::nullopt);
    // Made after the start, so it counts just the change the limit causes.
    QSignalSpy recording(&rec, &VoiceRecorder::recordingChanged);
    mic.time = 1200;
    rec.tick();
    EXPECT_TRUE(rec.didAutoStop());
    EXPECT_FALSE(rec.recording());
    EXPECT_EQ(mic.stops, 1);
    EXPECT_EQ(recording.count(), 1);
    // The limit ends the recording but leaves the file for stop(), which below still returns its
    // bytes although recording() is already false.
    EXPECT_TRUE(QFileInfo::exists(rec.url()));
    rec.tick(); // nothing more
    EXPECT_EQ(mic.stops, 1);
    EXPECT_TRUE(rec.stop().has_value());
}

TEST(VoiceRecorder, TheTimerTicksEvery80ms)
{
    FakeMicrophone mic;
    VoiceRecorder rec(mic);
    ASSERT_EQ(startNow(rec), std::nullopt);
    // No tick is called by hand here, so the level reaches 1 only if the recorder's own timer
    // reads the new power. 2000 ms leaves room for 25 periods of 80 ms.
    mic.power = 0;
    EXPECT_TRUE(test::waitUntil([&] { return rec.level() == 1.0f; }, 2000));
    rec.stop();
}

TEST(VoiceRecorder, RefusalsSayWhatToDo)
{
    FakeMicrophone mic;
    VoiceRecorder rec(mic);

    mic.access = AudioService::Access::denied;
    EXPECT_EQ(startNow(rec), VoiceRecorder::microphoneOffMessage());
    EXPECT_EQ(mic.asks, 0);

    mic.access = AudioService::Access::notDetermined;
    EXPECT_EQ(startNow(rec), VoiceRecorder::dictationOffMessage());
    EXPECT_EQ(mic.asks, 1);
    EXPECT_TRUE(rec.dictationOffMessage().startsWith(QStringLiteral("Dictation is off, so you can type instead.")));

    mic.access = AudioService::Access::granted;
    mic.starts = false;
    EXPECT_EQ(startNow(rec), QStringLiteral("Couldn't start recording. Is a microphone connected?"));
    EXPECT_FALSE(rec.recording());
    // The file made for it is gone again.
    EXPECT_FALSE(QFileInfo::exists(mic.lastPath));

    // Stop without a recording.
    EXPECT_EQ(rec.stop(), std::nullopt);
    EXPECT_FALSE(rec.recording());
}

TEST(AacM4aWriter, ToneReadsBackAsMonoAacAt16kHz)
{
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("tone.m4a"));
    AacM4aWriter writer;
    ASSERT_TRUE(writer.open(path)) << writer.error().toStdString();
    // 2.5 s of 440 Hz, written in uneven pieces as a microphone delivers them.
    const int total = AacM4aWriter::kSampleRate * 5 / 2;
    std::vector<float> tone(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i)
        tone[size_t(i)] = 0.5f * float(std::sin(2 * M_PI * 440 * i / AacM4aWriter::kSampleRate));
    // At 16 kHz the tone has 40000 samples: 51 pieces of 777 and a last one of 373. The pieces
    // don't line up with AAC's usual frames of 1024, so samples have to carry over from one call
    // to the next.
    for (int at = 0; at < total; at += 777)
        ASSERT_TRUE(writer.write(tone.data() + at, size_t(std::min(777, total - at))));
    // An MP4 file's index is complete only after the last sample, so the file is read back after
    // finish().
    ASSERT_TRUE(writer.finish()) << writer.error().toStdString();
    EXPECT_DOUBLE_EQ(writer.seconds(), 2.5);

    AVFormatContext* in = nullptr;
    ASSERT_EQ(avformat_open_input(&in, path.toUtf8().constData(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
    ASSERT_EQ(in->nb_streams, 1u);
    const AVCodecParameters* p = in->streams[0]->codecpar;
    EXPECT_EQ(p->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(p->sample_rate, 16000);
    EXPECT_EQ(p->ch_layout.nb_channels, 1);
    // The duration counts in microseconds (AV_TIME_BASE is 1000000). The slack below is needed
    // because AAC stores whole frames: at 1024 samples each, 40000 samples take 40 frames, or 2.56
    // s, before any encoder delay.
    const double seconds = double(in->duration) / AV_TIME_BASE;
    EXPECT_NEAR(seconds, 2.5, 0.15);
    EXPECT_NEAR(double(p->bit_rate), 32000, 12000);
    EXPECT_STREQ(in->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2");
    avformat_close_input(&in);

    // The meter reads the same samples: a sine of amplitude 0.5 is about -9 dB.
    QtAudioRecorder meter(dir.file(QStringLiteral("unused.m4a")));
    EXPECT_EQ(meter.averagePower(), -160);
    meter.takeSamples(tone.data(), tone.size());
    // The power comes from the RMS: 0.5 / √2 is about 0.354, and 20 times its log10 is about -9.03
    // dB.
    EXPECT_NEAR(meter.averagePower(), 20 * std::log10(0.5 / std::sqrt(2.0)), 0.1);
    EXPECT_EQ(meter.averagePower(), -160); // read since the last call
}
