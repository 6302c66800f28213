// The demo reel's starter and the operations its scripts share.
#include "devtools/DemoReel.h"

#include "base/DataDir.h"
#include "base/Demo.h"
#include "base/Pace.h"
#include "text/Graphemes.h"
#include "platform/imaging/QtImageCodec.h"
#include "app/shell/AppNotifications.h"
#include "devtools/DevModes.h"
#include "devtools/ReelScripts.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>
#include <QVariantMap>
#include <QWindow>
#include <qcoro/qcorotimer.h>

#include <charconv>
#include <cmath>

namespace kestrin::DemoReel {

namespace {

// Runs the reel a launch switch asks for and gives its script the operations it is built from.
// start() picks one reel through chosenReel() and queues it on the event loop; the script then
// sends its actions through post() and type(), waits through pause() and waitWhile(), and times
// its steps with mark(). The busy flag, time origin, marks, folder and pause function are shared
// by the whole process and have no lock, so callers must stay on one thread.
bool busy = false;

// Set at the first call, so unless restartMarks() has run, marks count from whichever of mark() or
// startedAt() came first.
QDateTime& origin()
{
    static QDateTime at = QDateTime::currentDateTimeUtc();
    return at;
}

QMap<QString, double>& markTable()
{
    static QMap<QString, double> table;
    return table;
}

QString& folderSlot()
{
    static QString folder;
    return folder;
}

Pause& pauseSlot()
{
    static Pause slot;
    return slot;
}

// A precise timer: the reel's pauses have no tolerance (a coarse one may
// end 5 % early).
QCoro::Task<> sleep(double seconds)
{
    // The timer lives in the coroutine's frame and so survives the suspension. Negative times
    // become 0, and seconds are rounded to whole milliseconds: 0.055 s, unscaled, gives 55.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(int(std::llround(std::max(0.0, Pace::scaledSeconds(seconds)) * 1000.0)));
    co_await qCoro(timer).waitForTimeout();
}

} // namespace

// The order of the tests is the precedence when several reel switches are given: settings,
// capture, reminders, insights, then the main reel.
QString chosenReel(const QStringList& arguments)
{
    if (DevModes::hasFlagIn(arguments, QStringLiteral("--reel-settings")))
        return QStringLiteral("settings");
    // An image that can't be loaded doesn't end the search: "--reel-capture missing.png --reel"
    // falls through to "main".
    if (const std::optional<QString> path = DevModes::valueIn(arguments, QStringLiteral("--reel-capture"))) {
        if (!QImage(*path).isNull())
            return QStringLiteral("capture");
    }
    if (DevModes::hasFlagIn(arguments, QStringLiteral("--reel-reminders")))
        return QStringLiteral("reminders");
    if (DevModes::hasFlagIn(arguments, QStringLiteral("--reel-insights")))
        return QStringLiteral("insights");
    // Flags are compared as whole words, so "--reel-settings" doesn't count as "--reel" here.
    if (DevModes::hasFlagIn(arguments, QStringLiteral("--reel")))
        return QStringLiteral("main");
    return {};
}

void start()
{
    if (!Demo::isOn())
        return;
    const QStringList& args = DevModes::arguments();
    const QString reel = chosenReel(args);
    // Each reel runs as its own task, started once the launch is over.
    if (reel == QLatin1String("settings")) {
        QTimer::singleShot(0, [] { ReelScripts::settingsReel(); });
    } else if (reel == QLatin1String("capture")) {
        // The image is read now, at launch.
        const std::optional<CapturedImage> image =
            QtImageCodec::captured(QImage(*DevModes::valueIn(args, QStringLiteral("--reel-capture"))));
        // Conversion is a second hurdle after chosenReel() managed to load the file; if it fails
        // no reel starts, even when another reel switch was given.
        if (!image)
            return;
        // The lambda holds its own copy, because the local image is gone by the time the event
        // loop runs it.
        QTimer::singleShot(0, [image = *image] { ReelScripts::captureReel(image); });
    } else if (reel == QLatin1String("reminders")) {
        QTimer::singleShot(0, [] { ReelScripts::remindersReel(); });
    } else if (reel == QLatin1String("insights")) {
        QTimer::singleShot(0, [] { ReelScripts::insightsReel(); });
    } else if (reel == QLatin1String("main")) {
        QTimer::singleShot(0, [] { ReelScripts::mainReel(); });
    }
}

void post(const QString& action, const QString& argument)
{
    QVariantMap info;
    info.insert(QStringLiteral("do"), action);
    info.insert(QStringLiteral("arg"), argument);
    Q_EMIT AppNotifications::shared().demoReel(info);
}

QString filePath(const QString& name)
{
    const QString& folder = folderSlot();
    return folder.isEmpty() ? DataDir::file(name) : folder + QLatin1Char('/') + name;
}

void setFolder(const QString& folder) { folderSlot() = folder; }

bool chatBusy() { return busy; }
void setChatBusy(bool on) { busy = on; }

QDateTime startedAt() { return origin(); }
const QMap<QString, double>& marks() { return markTable(); }

// Only the values in memory are reset; an existing "reel-marks.json" keeps its old content until
// the next mark() rewrites it.
void restartMarks()
{
    origin() = QDateTime::currentDateTimeUtc();
    markTable().clear();
}

void mark(const QString& name)
{
    // Milliseconds since the origin become seconds, so 2500 ms is stored as 2.5. Using a name
    // again replaces its earlier time.
    const double seconds = double(origin().msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    markTable().insert(name, seconds);
    QJsonObject object; // keeps its keys sorted
    for (auto it = markTable().cbegin(); it != markTable().cend(); ++it)
        object.insert(it.key(), it.value());
    // The whole table is written each time, so the file needs no merging. If it can't be opened,
    // the mark still stands in memory.
    QFile file(filePath(QStringLiteral("reel-marks.json")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)); // a failed write is ignored
}

void placeWindow()
{
    QWindow* widest = nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        // Hidden windows, those at most 600 wide and those belonging to another window, such as
        // dialogs, are passed over.
        if (!w->isVisible() || w->width() <= 600 || w->transientParent())
            continue;
        if (!widest || w->width() > widest->width())
            widest = w;
    }
    if (!widest)
        return;
    QScreen* screen = widest->screen() ? widest->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint centre = screen->availableGeometry().center();
    // Half of 1600 × 900 is taken off the centre to get the top left corner: an available area of
    // 1920 × 1080 at the origin has its centre at (959, 539), which puts the window at (159, 89).
    widest->setGeometry(centre.x() - 800, centre.y() - 450, 1600, 900);
    widest->show();
    widest->raise();
    widest->requestActivate();
}

QString shortestDecimal(double value)
{
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back to the same double,
    // and the fixed format rules out an exponent. 1700000000.25 stays as it is, while 3.0 comes
    // out as "3" and gets its ".0" below; infinities and NaN get no suffix.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, r.ptr - buffer);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString timeLine(const QString& prefix, double secondsSince1970)
{
    return prefix + QLatin1Char(' ') + shortestDecimal(secondsSince1970);
}

void setPause(Pause pause) { pauseSlot() = std::move(pause); }

QCoro::Task<> pause(double seconds)
{
    // A function set by setPause() takes over completely: it receives the unscaled seconds, and
    // sleep() with its scaling is not reached.
    if (const Pause& custom = pauseSlot()) {
        QCoro::Task<> pausing = custom(seconds);
        co_await pausing;
        co_return;
    }
    QCoro::Task<> sleeping = sleep(seconds);
    co_await sleeping;
}

// Both strings are taken by value so that the coroutine owns them across its pauses; references
// could dangle once the caller moves on.
QCoro::Task<> type(QString action, QString typed)
{
    const qsizetype count = text::graphemeCount(typed);
    // Counting starts at 1 and includes the full text: "Hey" posts "H", "He" and "Hey", with a
    // pause after each. An empty text posts nothing.
    for (qsizetype k = 1; k <= count; ++k) {
        post(action, text::graphemePrefix(typed, k));
        QCoro::Task<> pausing = pause(0.055);
        co_await pausing;
    }
}

QCoro::Task<> waitWhile(std::function<bool()> condition, int rounds)
{
    // Shortened pauses poll more often, within the same limit of time.
    const int limit = int(std::ceil(rounds / Pace::scale()));
    // At scale 1, 40 rounds are 40 pauses of 0.25 s, or 10 s; at scale 0.5 they become 80 pauses
    // of half the length.
    for (int i = 0; i < limit; ++i) {
        // Tested before each pause but not after the last, and nothing reports how the wait ended,
        // so a caller that must tell success from running out of time has to test the condition
        // itself.
        if (!condition())
            co_return;
        QCoro::Task<> pausing = pause(0.25);
        co_await pausing;
    }
}

} // namespace kestrin::DemoReel
