// The update-check test mode.
#include "devtools/UpdateTest.h"

#include "base/Demo.h"
#include "base/Settings.h"
#include "update/Updater.h"
#include "devtools/DevModes.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace kestrin::UpdateTest {

// Exits with 0 after a hand-off, 1 when the install is refused, 2 when already up to date and 3
// when there is no offer for another reason. The updater is held by reference and must outlive the
// coroutine; print and exit are copied into it.
QCoro::Task<void> run(Updater& updater, Print print, Exit exit)
{
    // The hand-off ends the test; the install that called it then returns
    // into a test that is already over.
    auto handedOff = std::make_shared<bool>(false);
    updater.relaunch = false;
    // Shares the flag by pointer because the updater keeps this closure, which may outlast the
    // coroutine.
    updater.terminate = [print, exit, handedOff] {
        *handedOff = true;
        print(QStringLiteral("HANDED OFF to the installer"));
        exit(0);
    };

    auto check = updater.checkForUpdates(true);
    co_await std::move(check);
    if (updater.state() != Updater::State::available || !updater.offer()) {
        const QString status = updater.statusText();
        print(QStringLiteral("no update offered: ") + status);
        // Tied to the wording of the status text: if "up to date" were reworded, that case would
        // exit with 3.
        exit(status.contains(QLatin1String("up to date")) ? 2 : 3);
        co_return;
    }
    print(QStringLiteral("update offered: ") + updater.offer()->version);
    auto install = updater.installUpdate();
    co_await std::move(install);
    // exit only asks the event loop to stop, so control does come back here; without this test a
    // successful hand-off would also be reported as refused.
    if (*handedOff)
        co_return;
    print(QStringLiteral("INSTALL REFUSED: ") + updater.statusText());
    exit(1);
}

bool start(const QStringList& arguments)
{
    if (!DevModes::hasFlagIn(arguments, QStringLiteral("--update-test")))
        return false;
    const std::optional<QString> feed = DevModes::valueIn(arguments, QStringLiteral("--update-feed"));
    if (!feed)
        return false;
    const QUrl url(*feed, QUrl::StrictMode);
    // A relative address such as "feed.json" parses as valid, so the scheme is tested separately.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const std::optional<QString> key = DevModes::valueIn(arguments, QStringLiteral("--update-key"));
    if (!key)
        return false;

    // Its own updater, on the shared settings, for the life of the process.
    auto* updater = new Updater(url, *key, Settings::shared(), Updater::Host::running(), Demo::isOn(),
                                QCoreApplication::instance());
    const Print print = [](const QString& line) {
        std::fputs(line.toUtf8().append('\n').constData(), stdout);
        std::fflush(stdout);
    };
    const Exit exit = [](int status) { QCoreApplication::exit(status); };
    // Deferred until the event loop runs, since QCoreApplication::exit has no effect before that.
    // The discarded task doesn't cancel the coroutine.
    QTimer::singleShot(0, QCoreApplication::instance(), [updater, print, exit] { run(*updater, print, exit); });
    return true;
}

} // namespace kestrin::UpdateTest
