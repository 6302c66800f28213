// The screenshot mode and its view renderer.
#include "devtools/SnapshotMode.h"

#include "base/Background.h"
#include "base/Demo.h"
#include "base/Pace.h"
#include "base/Settings.h"
#include "text/Graphemes.h"
#include "notes/FolderInfo.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "update/Updater.h"
#include "app/permissions/PermissionAskModel.h"
#include "app/permissions/Permissions.h"
#include "app/permissions/PermissionsViewModel.h"
#include "app/shell/History.h"
#include "app/shell/KestrinApp.h"
#include "app/shell/MainWindowModel.h"
#include "app/theme/Fonts.h"
#include "app/theme/Preset.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/Theme.h"
#include "app/theme/ThemeEngine.h"
#include "devtools/DevModes.h"
#include "devtools/LinkExpansionStep.h"
#include "devtools/SnapshotCaptureStep.h"
#include "devtools/SnapshotEditStep.h"
#include "devtools/SnapshotQuestionStep.h"
#include "devtools/SnapshotSheetShots.h"
#include "devtools/SnapshotSteps.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace kestrin::SnapshotMode {

namespace {

const QString kModuleRoot = QStringLiteral("qrc:/qt/qml/Kestrin/");
// The longest settling time honoured: an hour of polls.
constexpr double kMaxPolls = 4.0 * 3600.0;

// A poll every quarter second: --wait counts them (tests shorten the interval).
std::chrono::milliseconds pollInterval() { return std::chrono::milliseconds(Pace::scaled(250)); }

// Built outside the coroutines: GCC 12 cannot lower braced lists there.
QVariantMap oneProperty(const QString& name, const QVariant& value)
{
    QVariantMap map;
    map.insert(name, value);
    return map;
}

QVariantMap frameSize(const QSizeF& size)
{
    QVariantMap map;
    map.insert(QStringLiteral("width"), size.width());
    map.insert(QStringLiteral("height"), size.height());
    return map;
}

void printLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int pollCount(std::optional<double> wait, const QStringList& arguments)
{
    double seconds = 3;
    if (wait)
        seconds = *wait;
    else if (const std::optional<double> n = DevModes::numberIn(arguments, QStringLiteral("--wait")))
        seconds = *n;
    if (!std::isfinite(seconds))
        seconds = 3;
    const double polls = std::round(seconds * 4.0); // halves away from zero
    if (polls < 4)
        return 4;
    return int(std::min(polls, kMaxPolls));
}

QString derivedPath(const QString& out, const QString& suffix)
{
    QString path = out;
    path.replace(QStringLiteral(".png"), suffix);
    return path;
}

bool darkScheme(const std::optional<Preset>& preset, const QStringList& arguments)
{
    if (preset)
        return preset->palette.isDark;
    return DevModes::hasFlagIn(arguments, QStringLiteral("--dark"));
}

QString reportLine(const std::optional<Preset>& current, const QSet<QString>& installed,
                   const std::optional<QString>& notice)
{
    const QString p = current ? current->id : QStringLiteral("minimal");
    const QString d = current && !current->displayFont.isEmpty() ? current->displayFont : QStringLiteral("-");
    const QString b = current && !current->bodyFont.isEmpty() ? current->bodyFont : QStringLiteral("-");
    QStringList loaded;
    if (current)
        for (const QString& family : current->fontFamilies())
            loaded.append(installed.contains(family) ? QStringLiteral("true") : QStringLiteral("false"));
    return QStringLiteral("snapshot: preset=") + p + QStringLiteral(" fonts: display=") + d + QStringLiteral(" body=")
           + b + QStringLiteral(" loaded=[") + loaded.join(QStringLiteral(", ")) + QStringLiteral("] notice=")
           + notice.value_or(QStringLiteral("-"));
}

QCoro::Task<> render(QQmlEngine& engine, QString file, QVariantMap properties, QSizeF size, QString path,
                     std::optional<double> wait)
{
    const QStringList& args = DevModes::arguments();
    const bool dark = darkScheme(Theme::current(), args);
    if (Theme::isSystemLook() && dark && !Theme::systemDark()) {
        Theme::setForcedDark(true);
        QmlTheme::shared().appearanceChanged();
    }

    QQmlComponent frameComponent(&engine, QUrl(kModuleRoot + QStringLiteral("SnapshotFrame.qml")));
    QPointer<QQuickWindow> frame =
        qobject_cast<QQuickWindow*>(frameComponent.createWithInitialProperties(frameSize(size)));
    if (!frame) {
        std::fprintf(stderr, "%s\n", qPrintable(frameComponent.errorString()));
        printLine(QStringLiteral("no bitmap rep: ") + path);
        co_return;
    }
    frame->setFlags(Qt::FramelessWindowHint);

    QQmlComponent viewComponent(&engine, QUrl(kModuleRoot + file));
    QPointer<QQuickItem> view = viewComponent.isReady()
                                    ? qobject_cast<QQuickItem*>(viewComponent.createWithInitialProperties(properties))
                                    : nullptr;
    if (view) {
        QQuickItem* holder = frame->property("holder").value<QQuickItem*>();
        view->setParentItem(holder ? holder : frame->contentItem());
        view->setSize(size);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(viewComponent.errorString()));
    }

    frame->setPosition(-6000, 200);
    frame->show();
    const int polls = pollCount(wait, args);
    for (int i = 0; i < polls; ++i) {
        co_await QCoro::sleepFor(pollInterval());
        if (!frame)
            co_return;
        frame->update();
    }

    const QImage image = frame->grabWindow();
    if (image.isNull())
        printLine(QStringLiteral("no bitmap rep: ") + path);
    else
        image.save(path, "PNG"); // a failed write is dropped, as specified

    frame->hide();
    // Later, from the event loop: bindings and animations of the view may
    // still have events on their way to it.
    if (view)
        view->deleteLater();
    frame->deleteLater();
}

QCoro::Task<> renderLive(QString path, QQuickWindow* window)
{
    QPointer<QQuickWindow> live(window);
    for (int i = 0; i < kLivePolls; ++i) {
        co_await QCoro::sleepFor(pollInterval());
        if (!live)
            co_return;
        live->update();
    }
    if (!live)
        co_return;
    QImage image = live->grabWindow();
    if (image.isNull())
        co_return;
    auto write = [image = std::move(image), path] { image.save(path, "PNG"); };
    QCoro::Task<> writing = Background::run(std::move(write));
    co_await writing;
}

namespace {

// 6. The live look switch: the main view on display in a window of its own,
// pictured before and after the preset is applied under it; then the end.
QCoro::Task<bool> liveSwitch(QQmlEngine& engine, ThemeEngine& theme, Store& store, History& history, QString out)
{
    const std::optional<QString> id = DevModes::value(QStringLiteral("--switch-to"));
    const std::optional<Preset> target = id ? Preset::find(*id) : std::nullopt;
    if (!target)
        co_return false;

    auto* model = new MainWindowModel(store, history, Settings::shared(), DevModes::arguments());
    model->setAgentsPageAvailable(QFile::exists(QStringLiteral(":/qt/qml/Kestrin/AgentsOnboarding.qml")));
    // Kept until the process ends, as the window is.
    auto* window = new QQuickWindow();
    window->setFlags(Qt::FramelessWindowHint);
    window->resize(1000, 700);
    QQmlComponent component(&engine, QUrl(kModuleRoot + QStringLiteral("ContentView.qml")));
    const QVariantMap properties = oneProperty(QStringLiteral("model"), QVariant::fromValue(model));
    auto* view = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
    if (view) {
        view->setParentItem(window->contentItem());
        view->setSize(QSizeF(1000, 700));
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    }
    window->setPosition(-6000, 200);
    window->show();

    co_await renderLive(out, window);
    co_await theme.apply(*target, false);
    co_await renderLive(derivedPath(out, QStringLiteral("-after.png")), window);
    printLine(QStringLiteral("live switch: minimal -> ") + target->id);
    co_return true;
}

} // namespace

QCoro::Task<> run(KestrinApp& app, std::optional<QString> presetId, QString out)
{
    const QStringList& args = DevModes::arguments();
    // Sizes and waits no picture can have end the run before it starts.
    if (const std::optional<QString> refused = refusal(args)) {
        std::fprintf(stderr, "snapshot: %s\n", qPrintable(*refused));
        QCoreApplication::exit(2);
        co_return;
    }
    ThemeEngine& theme = app.theme();
    QQmlEngine& engine = app.engine();

    // 1. Dark appearance for the whole application.
    if (DevModes::hasFlag(QStringLiteral("--dark"))) {
        Theme::setForcedDark(true);
        QmlTheme::shared().appearanceChanged();
    }
    // 2. The look preset, without saving; waits for its fonts.
    const std::optional<Preset> preset = presetId ? Preset::find(*presetId) : std::nullopt;
    if (preset)
        co_await theme.apply(*preset, false);
    // 3. Text scale and variety, without saving.
    const std::optional<double> scale = DevModes::number(QStringLiteral("--text-scale"));
    const std::optional<double> variety = DevModes::number(QStringLiteral("--variety"));
    if (scale || variety)
        theme.setText(scale, variety, false);
    // 4. A pause for the windows to settle.
    co_await QCoro::sleepFor(std::chrono::milliseconds(Pace::scaled(600)));
    // 5. The mode's own store and history.
    std::unique_ptr<Store> store = app.makeStore();
    History history(Settings::shared(), History::keyFor(Demo::isOn()));
    // The canned conversation and the demo note need the notes read first.
    QCoro::Task<> loading = untilLoaded(*store);
    co_await loading;

    // 6. The live look switch ends the run when it takes place.
    const bool switched = co_await liveSwitch(engine, theme, *store, history, out);
    if (switched) {
        QCoreApplication::exit(0);
        co_return;
    }

    // 7. A fresh note in the demo library, in the first folder by name.
    const std::optional<QString> demoText = DevModes::value(QStringLiteral("--new-demo-note"));
    if (demoText && Demo::isOn()) {
        const QList<FolderInfo> folders = FolderInfo::list(store->notes());
        if (!folders.isEmpty()) {
            const QString title = text::graphemePrefix(*demoText, 40);
            const QString folderId = folders.front().id;
            try {
                co_await store->create(title, *demoText, folderId);
            } catch (const std::exception&) {
                // A failed creation is dropped; the line is printed all the same.
            }
            printLine(QStringLiteral("created demo note"));
        }
    }
    // 8. One pass of link expansion with what it sees beforehand.
    QCoro::Task<> expansion = LinkExpansionStep::run(*store, args);
    co_await expansion;
    // 9. The new-note sheet opened with a capture (--capture).
    QCoro::Task<> capture = SnapshotCaptureStep::run(engine, *store, args, out);
    co_await capture;
    // 9b. A note edited through the note view (--edit-note T --replace OLD NEW).
    QCoro::Task<> editing = SnapshotEditStep::run(*store, args);
    co_await editing;
    // 10. The questions (--ask), whose conversation seeds the main window's.
    QCoro::Task<std::unique_ptr<ChatModel>> asking = SnapshotQuestionStep::run(*store, args);
    std::unique_ptr<ChatModel> conversation = co_await asking;
    // 11. The note the last answer would make (--save-answer); the
    // conversation is released afterwards.
    if (conversation) {
        QCoro::Task<> saving = SnapshotSheetShots::savedAnswer(engine, *store, *conversation, out);
        co_await saving;
        conversation.reset();
    }
    // 12. The sheet tidying a given text (--new-note).
    QCoro::Task<> newNote = SnapshotSheetShots::newNote(engine, *store, out);
    co_await newNote;

    // 13. A canned conversation for every conversation model made later.
    if (DevModes::hasFlag(QStringLiteral("--demo-chat")))
        demoChat(*store);
    // 14. The shared updater offers a fake update.
    if (DevModes::hasFlag(QStringLiteral("--demo-update")))
        demoUpdate(Updater::shared());
    // 15. The reminders, loaded.
    QCoro::Task<> reminders = loadReminders();
    co_await reminders;
    // 16. Discover, computed afresh.
    if (DevModes::hasFlag(QStringLiteral("--with-discovery"))) {
        QCoro::Task<> discovering = discover(*store);
        co_await discovering;
    }

    // 17. The Help window on a topic.
    QCoro::Task<> help = helpShot(engine, out);
    co_await help;

    // 18. The Permissions screen, focused on Screen Recording.
    if (DevModes::hasFlag(QStringLiteral("--show-permissions"))) {
        Permissions& perms = Permissions::shared();
        co_await perms.refresh();
        auto* screen = new PermissionsViewModel(perms, PermissionKind::screen);
        const QVariantMap properties = oneProperty(QStringLiteral("model"), QVariant::fromValue(screen));
        const QString path = derivedPath(out, QStringLiteral("-permissions.png"));
        co_await render(engine, QStringLiteral("PermissionsView.qml"), properties, QSizeF(600, 760), path);
        screen->deleteLater(); // after the view, which binds to it
    }
    // 19. One permission ask, named by its raw value.
    const std::optional<QString> askName = DevModes::value(QStringLiteral("--show-permission-ask"));
    const std::optional<PermissionKind> askKind = askName ? permissionKind(*askName) : std::nullopt;
    if (askKind) {
        Permissions& perms = Permissions::shared();
        co_await perms.refresh();
        auto ignore = [](bool) {};
        auto* ask = new PermissionAskModel(*askKind, perms, ignore);
        const QVariantMap properties = oneProperty(QStringLiteral("model"), QVariant::fromValue(ask));
        const QString path = derivedPath(out, QStringLiteral("-ask-") + *askName + QStringLiteral(".png"));
        co_await render(engine, QStringLiteral("PermissionAskView.qml"), properties, QSizeF(440, 420), path);
        ask->deleteLater(); // after the view, which binds to it
    }

    // 20. The Settings window.
    if (DevModes::hasFlag(QStringLiteral("--show-settings"))) {
        QCoro::Task<> settings = settingsShot(engine, *store, theme, out);
        co_await settings;
    }
    // 21. The agents onboarding page and the Agents pane.
    if (DevModes::hasFlag(QStringLiteral("--show-agents"))) {
        QCoro::Task<> agents = agentsShots(engine, *store, out);
        co_await agents;
    }

    // 22. The main picture.
    const QSizeF size = DevModes::windowSize();
    auto* model = new MainWindowModel(*store, history, Settings::shared(), args);
    model->setAgentsPageAvailable(QFile::exists(QStringLiteral(":/qt/qml/Kestrin/AgentsOnboarding.qml")));
    // Words typed in Search's field (--search-text), for a picture of what a search answers.
    if (const std::optional<QString> words = DevModes::value(QStringLiteral("--search-text")))
        model->setSearchQuery(*words);
    const QVariantMap mainProperties = oneProperty(QStringLiteral("model"), QVariant::fromValue(model));
    co_await render(engine, QStringLiteral("ContentView.qml"), mainProperties, size, out);
    model->deleteLater();

    // 23. The appearance picker, once it is part of the application.
    if (QFile::exists(QStringLiteral(":/qt/qml/Kestrin/AppearancePicker.qml"))) {
        const QVariantMap pickerProperties = oneProperty(QStringLiteral("theme"), QVariant::fromValue(&theme));
        const QString pickerPath = derivedPath(out, QStringLiteral("-picker.png"));
        co_await render(engine, QStringLiteral("AppearancePicker.qml"), pickerProperties, QSizeF(420, 560), pickerPath);
    }

    // 24. The report (a developer's line, left out with --quiet), then the end.
    if (!DevModes::hasFlag(QStringLiteral("--quiet")))
        printLine(reportLine(theme.current(), Fonts::installed(), theme.notice()));
    QCoreApplication::exit(0);
}

} // namespace kestrin::SnapshotMode
