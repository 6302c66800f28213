// Dictation through the real audio path: a private PulseAudio server whose
// only source is a 440 Hz sine (a virtual microphone), Qt Multimedia's device
// list and QAudioSource, resampling and the AAC/M4A writer; the file is then
// read back with libavformat. Also which messages no microphone and a refused
// device give.
#include "capture/AudioService.h"
#include "capture/VoiceRecorder.h"
#include "platform/audio/QtAudioRecorder.h"
#include "platform/permissions/LinuxPermissionBackend.h"
#include "support/TestSupport.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kestrin {
namespace {

using Access = PermissionBackend::Access;

// A PulseAudio server of this test's own on a socket in a temporary folder,
// with a sine-wave source as its only input.
class PrivatePulse {
public:
    PrivatePulse()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            why_ = "pulseaudio is not installed";
            return;
        }
        socket_ = dir_.file(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.path());
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(program, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket_,
                                QStringLiteral("--load=module-sine-source source_name=kestrin_sine frequency=440")});
        if (!server_.waitForStarted(10000)) {
            why_ = "pulseaudio did not start";
            return;
        }
        if (!test::waitUntil([this] { return QFile::exists(socket_) || server_.state() == QProcess::NotRunning; },
                             20000)
            || server_.state() == QProcess::NotRunning)
            why_ = "pulseaudio ended: " + server_.readAll().toStdString();
    }
    ~PrivatePulse()
    {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
    bool running() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    QByteArray address() const { return "unix:" + socket_.toUtf8(); }

private:
    test::TempDir dir_;
    QString socket_;
    QProcess server_;
    std::string why_;
};

struct Stream {
    int codec = 0;
    int channels = 0;
    int rate = 0;
    double seconds = 0;
    QString brand;
};

std::optional<Stream> readBack(const QString& path)
{
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::optional<Stream> out;
    if (avformat_find_stream_info(f, nullptr) >= 0 && f->nb_streams == 1) {
        const AVStream* s = f->streams[0];
        out = Stream{int(s->codecpar->codec_id), s->codecpar->ch_layout.nb_channels, s->codecpar->sample_rate,
                     f->duration > 0 ? double(f->duration) / AV_TIME_BASE : 0, QString::fromLatin1(f->iformat->name)};
    }
    avformat_close_input(&f);
    return out;
}

TEST(AudioRecording, ASineFromAVirtualMicrophoneBecomesAnAacM4aFile)
{
    // Qt Multimedia keeps its first sound server for the whole process, so the
    // recording runs in a copy of this program that knows only ours.
    if (!qEnvironmentVariableIsSet("KESTRIN_TEST_PULSE_CHILD")) {
        PrivatePulse pulse;
        if (!pulse.running())
            GTEST_SKIP() << pulse.why();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", QString::fromUtf8(pulse.address()));
        env.insert("KESTRIN_TEST_PULSE_CHILD", "1");
        const test::ProcessResult r = test::runProgram(
            QCoreApplication::applicationFilePath(),
            {"--gtest_filter=AudioRecording.ASineFromAVirtualMicrophoneBecomesAnAacM4aFile"}, env, {}, 120000);
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
        return;
    }

    // The sound server's inputs are what the microphone permission sees.
    QStringList inputs;
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        inputs << QString::fromUtf8(d.id());
    ASSERT_TRUE(inputs.contains("kestrin_sine")) << inputs.join(", ").toStdString();
    EXPECT_EQ(LinuxPermissionBackend().microphoneAccess(), Access::granted);

    test::TempDir dir;
    const QString path = dir.file("dictation.m4a");
    QtAudioRecorder recorder(path);
    ASSERT_TRUE(recorder.record());
    ASSERT_TRUE(test::waitUntil([&] { return recorder.currentTime() >= 1.5; }, 30000)) << recorder.currentTime();
    const double level = recorder.averagePower();
    recorder.stop();
    // module-sine-source's tone is at a fifth of full scale: about -17 dB RMS.
    EXPECT_GT(level, -30.0);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(8).mid(4), "ftyp");
    const std::optional<Stream> stream = readBack(path);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->codec, int(AV_CODEC_ID_AAC));
    EXPECT_EQ(stream->channels, 1);
    EXPECT_EQ(stream->rate, 16000);
    EXPECT_GE(stream->seconds, 1.4);
    EXPECT_LT(stream->seconds, 10.0);
    EXPECT_TRUE(stream->brand.contains("m4a")) << stream->brand.toStdString();
}

TEST(AudioRecording, NoMicrophoneIsNotARefusal)
{
    struct Case {
        const char* what;
        bool serverInputs;
        QList<bool> nodes;
        Access access;
    };
    const QList<Case> cases{
        {"an input the sound server offers", true, {}, Access::granted},
        {"a Bluetooth headset only the server sees, device nodes closed", true, {false}, Access::granted},
        {"no device at all: recording is tried", false, {}, Access::granted},
        {"a device this account may open", false, {false, true}, Access::granted},
        {"only devices this account may not open", false, {false, false}, Access::denied},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinuxPermissionBackend::microphoneFrom(c.serverInputs, c.nodes), c.access) << c.what;

    // Granted with nothing to record from: the recorder doesn't start, and
    // the message asks about the microphone, not the permission.
    EXPECT_EQ(VoiceRecorder::notStartedMessage(), "Couldn't start recording. Is a microphone connected?");
}

} // namespace
} // namespace kestrin
