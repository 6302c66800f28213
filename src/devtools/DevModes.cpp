// Launch-argument readers.
#include "devtools/DevModes.h"

#include "base/Demo.h"
#include "base/Pace.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iterator>

#include <locale.h>

namespace kestrin::DevModes {

// Reads the launch arguments, finds options the application doesn't know, and starts the developer
// and test modes the switches ask for. The readers without a list apply their "In" counterparts to
// the process's own arguments, so the parsing rules lie in one place and work on any list. start()
// goes through the switches and mostly queues work as timers tied to the application object, to
// run from the event loop. The snap test and the reports end the process themselves through
// QCoreApplication::exit.
const QStringList& arguments() { return Demo::processArguments(); }

bool hasFlag(const QString& flag) { return hasFlagIn(arguments(), flag); }
std::optional<QString> value(const QString& flag) { return valueIn(arguments(), flag); }
std::optional<double> number(const QString& flag) { return numberIn(arguments(), flag); }
QSizeF windowSize() { return windowSizeIn(arguments()); }
std::optional<TourStep> tourStep() { return tourStepIn(arguments()); }

// Matches a whole word at any position, so "--size=800x600" is not "--size", and a word that is
// really another option's value counts too.
bool hasFlagIn(const QStringList& args, const QString& flag) { return args.contains(flag); }

// The first occurrence decides, and the word after it is taken as it is, even when it looks like
// an option: "--snapshot --dark" gives "--dark". A flag at the very end has no value.
std::optional<QString> valueIn(const QStringList& args, const QString& flag)
{
    const qsizetype i = args.indexOf(flag);
    if (i < 0 || i + 1 >= args.size())
        return std::nullopt;
    return args[i + 1];
}

// Accepts a text only when all of it is one number: "1.5" passes, while "1,5", "12px" and " 5"
// give nothing. The other forms strtod knows, such as "inf" or hexadecimal, pass as well.
std::optional<double> parseNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // strtod skips leading white space by itself, so that has to be refused before the call.
    const QChar first = text.front();
    if (first == QLatin1Char(' ') || first == QLatin1Char('\t') || first == QLatin1Char('\n')
        || first == QLatin1Char('\v') || first == QLatin1Char('\f') || first == QLatin1Char('\r') || first == QChar(0))
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    // An embedded NUL would end the C string early and let trailing text pass.
    if (bytes.contains('\0'))
        return std::nullopt;
    // Created once and kept for the life of the process. With the "C" locale the decimal separator
    // is a point, whatever the user's locale says.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double v = strtod_l(bytes.constData(), &end, cLocale);
    // strtod stops at the first character it can't use; anything short of the end of the bytes
    // means trailing text, or no number at all.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return v;
}

namespace {

// Every option the application reads (KestrinApp, the shell, the developer
// and test modes), by how many words after it are its values.
constexpr const char* kSwitches[] = {
    // The person's, which the help lists.
    "--help", "-h", "--version", "-v", "--demo", "--no-sync", "--capture", "--show-picker", "--select-first",
    "--tab-ask", "--tab-search", "--tab-reminders", "--tab-insights",
    // Developer, demo and test modes.
    "--demo-chat", "--test-capture-closed", "--test-snap", "--open-help", "--hit-test-toolbar", "--test-relaunch",
    "--with-sheet", "--startup-report", "--daily-find-report", "--suggestions-report", "--discovery-report",
    "--no-judge", "--home-report", "--reminders-selftest", "--reminders-livetest", "--dark", "--demo-update",
    "--with-discovery", "--show-permissions", "--show-settings", "--show-agents", "--save-answer", "--apply",
    "--expand-links", "--quiet", "--reel", "--reel-settings", "--reel-reminders", "--reel-insights", "--update-test"};
// Each name here makes unknownOptionIn() skip the next word. In the wrong list, an option would
// either have its value checked as an option or keep the following option from being checked.
constexpr const char* kWithAValue[] = {
    "--tour",          "--size",      "--settle",       "--cpu-window",          "--snapshot",
    "--preset",        "--wait",      "--switch-to",    "--text-scale",          "--variety",
    "--new-demo-note", "--new-note",  "--search-text",  "--show-permission-ask", "--show-help",
    "--ask",           "--edit-note", "--reel-capture", "--update-feed",         "--update-key"};
constexpr const char* kWithTwoValues[] = {"--replace"};

// How many values the option takes; none when the application has no such option.
std::optional<int> valuesOf(const QString& word)
{
    const auto named = [&word](const auto& names) {
        return std::any_of(std::begin(names), std::end(names),
                           [&word](const char* name) { return word == QLatin1StringView(name); });
    };
    if (named(kSwitches))
        return 0;
    if (named(kWithAValue))
        return 1;
    if (named(kWithTwoValues))
        return 2;
    return std::nullopt;
}

} // namespace

// Returns the first word that looks like an option but is in none of the lists above; a new option
// has to be added there or it is reported as unknown.
std::optional<QString> unknownOptionIn(const QStringList& argumentsAfterProgram)
{
    for (qsizetype i = 0; i < argumentsAfterProgram.size(); ++i) {
        const QString& word = argumentsAfterProgram.at(i);
        // Plain words and a lone "-" are passed over. A "--" is long enough to be checked, and
        // being in no list it is returned as unknown.
        if (word.size() < 2 || word.front() != u'-')
            continue;
        const std::optional<int> values = valuesOf(word);
        if (!values)
            return word;
        // Values are skipped unread, so they may begin with a dash: in "--replace -a -b --foo" the
        // index goes from 0 to 2, the loop steps to 3, and "--foo" is reported. Missing values at
        // the end just finish the loop.
        i += *values;
    }
    return std::nullopt;
}

// A missing flag and a value that isn't a number look the same to the caller, which then supplies
// its default.
std::optional<double> numberIn(const QStringList& args, const QString& flag)
{
    const std::optional<QString> v = valueIn(args, flag);
    return v ? parseNumber(*v) : std::nullopt;
}

QSizeF windowSizeIn(const QStringList& args)
{
    const QSizeF fallback(1000, 700);
    const std::optional<QString> v = valueIn(args, QStringLiteral("--size"));
    if (!v)
        return fallback;
    QList<double> numbers;
    // Pieces that aren't numbers are dropped before the count is tested. "1200x800" gives 1200 ×
    // 800, while "1200x" leaves one number and falls back to 1000 × 700.
    for (const QString& piece : v->split(QLatin1Char('x'), Qt::SkipEmptyParts))
        if (const std::optional<double> n = parseNumber(piece))
            numbers.append(*n);
    if (numbers.size() != 2)
        return fallback;
    return QSizeF(numbers[0], numbers[1]);
}

std::optional<TourStep> tourStepIn(const QStringList& args) { return kestrin::tourStepFrom(args); }

} // namespace kestrin::DevModes

#include "base/Background.h"
#include "notes/store/Store.h"
#include "capture/FrontWindowCapture.h"
#include "capture/WindowSource.h"
#include "home/HomeReports.h"
#include "app/capture/CaptureCenter.h"
#include "app/permissions/Permissions.h"
#include "app/shell/AppNotifications.h"
#include "app/shell/KestrinApp.h"
#include "devtools/RemindersTests.h"
#include "devtools/SnapshotMode.h"
#include "devtools/StartupReport.h"
#include "devtools/ToolbarHitTest.h"
#include "devtools/UpdateTest.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdio>

namespace kestrin::DevModes {

void testRelaunch()
{
    // Printed and flushed before the relaunch, so the line is out even if the process ends there;
    // the pid is that of the process being replaced.
    std::printf("relaunching pid %lld\n", static_cast<long long>(QCoreApplication::applicationPid()));
    std::fflush(stdout);
    Permissions::shared().relaunch();
}

void testCaptureClosed(KestrinApp& app)
{
    // The application must outlive its last window here, as it does with a
    // menu bar item, so that the capture can bring a window back.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    for (QQuickWindow* window : app.mainWindows())
        window->close();
    // The delay lets the event loop deal with the closing first. With the 3000 ms that start()
    // waits, the capture arrives about 4.5 s after start(), before scaling.
    QTimer::singleShot(Pace::scaled(1500), &app, [] {
        qInfo("test: delivering a capture with the main window closed");
        CaptureInput capture;
        capture.text = QStringLiteral("Test capture: the quarterly plan");
        capture.source = QStringLiteral("Test");
        CaptureCenter::shared().deliver(std::move(capture));
    });
}

QCoro::Task<> testSnap()
{
    using namespace std::chrono_literals;
    // The waits in this test are real seconds; unlike the timers in start(), they don't go through
    // Pace.
    co_await QCoro::sleepFor(2s);
    // The screen's state as the Permissions sheet would show it: nothing at
    // start checks it any more.
    QCoro::Task<> checking = Permissions::shared().refresh();
    co_await std::move(checking);
    for (int snap = 1; snap <= 2; ++snap) {
        QElapsedTimer took;
        took.start();
        auto take = [] { return FrontWindowCapture::capture(WindowSource::shared()); };
        // The capture goes through Background::run and is awaited, so the second snap can't begin
        // before the first has finished.
        QCoro::Task<std::optional<CaptureInput>> taking = Background::run(std::move(take));
        const std::optional<CaptureInput> capture = co_await taking;
        const QString app = capture && capture->source ? *capture->source : QStringLiteral("-");
        const QString image =
            capture && capture->image
                ? QStringLiteral("%1x%2").arg(capture->image->size.width()).arg(capture->image->size.height())
                : QStringLiteral("nil");
        const QString url = capture && capture->url ? capture->url->toString() : QStringLiteral("-");
        // Refreshed once before the loop and not between the snaps; the logged value is the state
        // held at this moment.
        const bool allowed = Permissions::shared().state(PermissionKind::screen) == PermissionState::granted;
        // The time runs from before the capture was handed to Background::run, so any wait before
        // it began is included.
        qInfo("snap %d: app=%s image=%s url=%s (%.2fs) preflight=%d", snap, qUtf8Printable(app), qUtf8Printable(image),
              qUtf8Printable(url), double(took.elapsed()) / 1000.0, allowed ? 1 : 0);
        co_await QCoro::sleepFor(1s);
    }
    // The status is 0 even when both snaps came back empty; the result has to be read from the log
    // lines.
    QCoreApplication::exit(0);
}

namespace {

// Runs one report over a store of its own, prints its lines and ends the
// process with its status.
template <typename Report> QCoro::Task<void> runReport(KestrinApp& app, Report report)
{
    // The report gets only a reference, so the store is held in this coroutine's frame until the
    // report has finished.
    std::unique_ptr<Store> store = app.makeStore();
    const HomeReports::Print print = [](const QString& line) {
        // Flushed line by line, so that a reader on a pipe sees progress and keeps the lines
        // already printed if the process is stopped early.
        std::fputs(line.toUtf8().append('\n').constData(), stdout);
        std::fflush(stdout);
    };
    QCoro::Task<int> running = report(*store, print);
    const int status = co_await std::move(running);
    std::fflush(stdout);
    // Takes effect only while the event loop runs, which is why start() launches the reports from
    // zero timers and doesn't call them directly.
    QCoreApplication::exit(status);
}

} // namespace

// The switches are tested independently, so several modes can be started in one launch. The
// application is the timers' context object: a timer still pending when it is destroyed doesn't
// fire.
void start(KestrinApp& app)
{
    // The update-check test comes before every other switch.
    UpdateTest::start(arguments());
    if (hasFlag(QStringLiteral("--test-capture-closed")))
        QTimer::singleShot(Pace::scaled(3000), &app, [&app] { testCaptureClosed(app); });
    if (hasFlag(QStringLiteral("--test-snap")))
        QTimer::singleShot(0, &app, [] { testSnap(); });
    if (hasFlag(QStringLiteral("--open-help")))
        QTimer::singleShot(Pace::scaled(5000), &app, [] { AppNotifications::shared().postOpenHelp(); });
    if (hasFlag(QStringLiteral("--hit-test-toolbar")))
        QTimer::singleShot(Pace::scaled(8000), &app, [] { ToolbarHitTest::run(); });
    // --test-relaunch: the reopen step of the Permissions screen, 3 s after
    // launch; with --with-sheet the permissions sheet is open by then.
    if (hasFlag(QStringLiteral("--test-relaunch"))) {
        // The sheet is asked for at 1.5 s and the relaunch comes at 3 s, both scaled alike, so
        // their order holds at other paces. Without --test-relaunch this switch has no effect
        // here.
        if (hasFlag(QStringLiteral("--with-sheet")))
            QTimer::singleShot(Pace::scaled(1500), &app, [] { AppNotifications::shared().postShowPermissions(); });
        QTimer::singleShot(Pace::scaled(3000), &app, [] { testRelaunch(); });
    }
    // The defaults also cover values that don't parse: "--settle abc" waits 5 s just as a missing
    // --settle does.
    if (hasFlag(QStringLiteral("--startup-report")))
        StartupReport::start(app, number(QStringLiteral("--settle")).value_or(5.0),
                             number(QStringLiteral("--cpu-window")).value_or(30.0));
    // The diagnostic reports; the first to finish ends the process.
    if (hasFlag(QStringLiteral("--daily-find-report")))
        QTimer::singleShot(0, &app, [&app] { runReport(app, HomeReports::dailyFind); });
    if (hasFlag(QStringLiteral("--suggestions-report")))
        QTimer::singleShot(0, &app, [&app] { runReport(app, HomeReports::suggestions); });
    if (hasFlag(QStringLiteral("--discovery-report"))) {
        const bool judge = !hasFlag(QStringLiteral("--no-judge"));
        // runReport() calls its report with a store and a print function only, so the inner lambda
        // carries the judge choice along, copied because the local is gone when the timer fires.
        QTimer::singleShot(0, &app, [&app, judge] {
            runReport(app, [judge](Store& store, HomeReports::Print print) {
                return HomeReports::discovery(store, judge, std::move(print));
            });
        });
    }
    if (hasFlag(QStringLiteral("--home-report")))
        QTimer::singleShot(0, &app, [&app] { runReport(app, HomeReports::home); });
    // The reminders self-test checks the sample reminders, so only in demo mode.
    if (hasFlag(QStringLiteral("--reminders-selftest")) && Demo::isOn())
        QTimer::singleShot(0, &app, [] { remindersSelfTest(); });
    if (hasFlag(QStringLiteral("--reminders-livetest")))
        QTimer::singleShot(0, &app, [] { remindersLiveTest(); });
    // --snapshot is tested last of all the switches.
    if (const std::optional<QString> out = value(QStringLiteral("--snapshot"))) {
        // The preset is optional and is passed on empty when not given. It and the output value
        // are copied into the lambda, which runs after this function has returned.
        const std::optional<QString> preset = value(QStringLiteral("--preset"));
        QTimer::singleShot(0, &app, [&app, out = *out, preset] { SnapshotMode::run(app, preset, out); });
    }
}

} // namespace kestrin::DevModes
