// The start-up report: watches the first main window shown for its first
// frame, then the processor time and the memory until both have settled.
#include "devtools/StartupReport.h"

#include "notes/store/Store.h"
#include "app/shell/KestrinApp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace kestrin::StartupReport {

namespace {

constexpr double kFirstReading = 10.0; // seconds after the process started
constexpr qint64 kSettledKiB = 512;    // what "no change" allows for
constexpr double kLongestWait = 120.0; // then the reading is given as it is
constexpr int kSampleMs = 250;

// Read as the kernel keeps it, without Qt's file machinery: the report
// samples four times a second inside the time it measures.
qint64 residentKiB()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    // Pages in all, then pages resident.
    long long size = 0;
    long long resident = 0;
    if (std::sscanf(text, "%lld %lld", &size, &resident) != 2)
        return 0;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

double processorMs()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0
           + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// When this process started, in seconds of the boot clock, from the kernel's record of it.
double startedAt()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command's name, which may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
}

double secondsSince(double started)
{
    struct timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started;
}

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Watcher : public QObject {
public:
    Watcher(KestrinApp& app, double quietSeconds, double cpuWindowSeconds)
        : QObject(&app), app_(app), quietSamples_(std::max(1, int(quietSeconds * 1000 / kSampleMs))),
          cpuWindowMs_(int(cpuWindowSeconds * 1000))
    {
        sampler_.setInterval(kSampleMs);
        connect(&sampler_, &QTimer::timeout, this, &Watcher::sample);
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Show comes from show() itself, before anything is drawn.
        if (event->type() == QEvent::Show && !window_)
            if (auto* window = qobject_cast<QQuickWindow*>(object)) {
                window_ = window;
                qApp->removeEventFilter(this);
                // frameSwapped may come from the render thread.
                connect(window, &QQuickWindow::frameSwapped, this, &Watcher::firstFrame, Qt::QueuedConnection);
            }
        return false;
    }

private:
    void firstFrame()
    {
        if (framed_)
            return;
        framed_ = true;
        disconnect(window_, &QQuickWindow::frameSwapped, this, &Watcher::firstFrame);
        const double cpuAtFrame = processorMs();
        say("first-frame");
        QTimer::singleShot(cpuWindowMs_, this, [this, cpuAtFrame] {
            say("cpu-ms " + QByteArray::number(processorMs() - cpuAtFrame, 'f', 1));
            cpuDone_ = true;
            finishWhenDone();
        });
        sampler_.start();
    }

    // The memory has settled once the notes are loaded and it has not moved
    // for the quiet period, read no sooner than kFirstReading.
    void sample()
    {
        const qint64 kib = residentKiB();
        samples_.push_back(kib);
        while (qsizetype(samples_.size()) > quietSamples_ + 1)
            samples_.pop_front();
        const double age = secondsSince(started_);
        const auto [least, most] = std::minmax_element(samples_.cbegin(), samples_.cend());
        const bool quiet = qsizetype(samples_.size()) > quietSamples_ && *most - *least <= kSettledKiB;
        if (!((app_.store().loaded() && age >= kFirstReading && quiet) || age >= kLongestWait))
            return;
        sampler_.stop();
        say("notes " + QByteArray::number(app_.store().noteCount()));
        say((quiet ? "resident-kib " : "resident-kib-unsettled ") + QByteArray::number(kib));
        memoryDone_ = true;
        finishWhenDone();
    }

    void finishWhenDone()
    {
        if (cpuDone_ && memoryDone_)
            QCoreApplication::exit(0);
    }

    KestrinApp& app_;
    const double started_ = startedAt();
    QPointer<QQuickWindow> window_;
    QTimer sampler_;
    std::deque<qint64> samples_;
    const qsizetype quietSamples_;
    const int cpuWindowMs_;
    bool framed_ = false;
    bool cpuDone_ = false;
    bool memoryDone_ = false;
};

} // namespace

void start(KestrinApp& app, double quietSeconds, double cpuWindowSeconds)
{
    new Watcher(app, quietSeconds, cpuWindowSeconds);
}

} // namespace kestrin::StartupReport
