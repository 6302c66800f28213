// The screenshot mode's later steps.
#include "devtools/SnapshotSteps.h"

#include "base/Pace.h"
#include "notes/Note.h"
#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "help/HelpCenter.h"
#include "home/DiscoveryModel.h"
#include "reminders/RemindersStore.h"
#include "update/Updater.h"
#include "app/theme/ThemeEngine.h"
#include "devtools/DevModes.h"
#include "devtools/SnapshotMode.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QSizeF>
#include <QVariantMap>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>

namespace kestrin::SnapshotMode {

namespace {

// Larger than any screen, and beyond what a picture can be drawn at.
constexpr double kLargestSide = 16384;
// The longest settling time honoured for a picture: an hour.
constexpr double kLongestWait = 3600;

// Covers bold text, bare domains, nested lists, rules and single and paired citation markers in
// one answer. The markers run up to [3], so demoConversation needs at least three notes for each
// to have a source.
const QString kAnswer = QStringLiteral("Here are the places mentioned in your notes:\n"
                                       "\n"
                                       "- **One Page Love**: inspiration for one-page sites [1]\n"
                                       "- **Land-book** (land-book.com): curated high-end sites [2]\n"
                                       "- **Godly** (godly.website): real product styles with typography [2][3]\n"
                                       "\n"
                                       "---\n"
                                       "\n"
                                       "**Collections (Sep 14)** [3]\n"
                                       "- **Typography:**\n"
                                       "  - Fonts In Use, organised by typeface\n"
                                       "  - Typewolf picks of the week\n"
                                       "\n"
                                       "---\n"
                                       "\n"
                                       "The most recent list is the one from last month [1].");

// Built outside the coroutines: GCC 12 cannot lower braced lists there.
QVariantMap storeAndTheme(Store& store, ThemeEngine& theme)
{
    // Both objects are passed as borrowed pointers under the property names the QML side expects.
    // They must outlive the view that receives them.
    QVariantMap map;
    map.insert(QStringLiteral("store"), QVariant::fromValue(&store));
    map.insert(QStringLiteral("theme"), QVariant::fromValue(&theme));
    return map;
}

QVariantMap storeOnly(Store& store)
{
    QVariantMap map;
    map.insert(QStringLiteral("store"), QVariant::fromValue(&store));
    return map;
}

} // namespace

// Checks --size before --wait and returns at the first problem, so when both are unusable only the
// size is reported.
std::optional<QString> refusal(const QStringList& arguments)
{
    if (const std::optional<QString> value = DevModes::valueIn(arguments, QStringLiteral("--size"))) {
        const QSizeF size = DevModes::windowSizeIn(arguments);
        // The bounds are inclusive: 1 and 16384 pass, 16385 does not. One bad side is enough to
        // refuse the whole size.
        const auto usable = [](double side) { return std::isfinite(side) && side >= 1 && side <= kLargestSide; };
        if (!usable(size.width()) || !usable(size.height()))
            return QStringLiteral("--size %1 is no window size: give WIDTHxHEIGHT, each from 1 to %2")
                .arg(*value)
                .arg(kLargestSide);
    }
    // Exactly 3600 seconds still passes. The message quotes the argument as it was typed; valueIn
    // can be dereferenced there because a number has just been read from the same argument.
    if (const std::optional<double> wait = DevModes::numberIn(arguments, QStringLiteral("--wait"))) {
        if (!std::isfinite(*wait) || *wait > kLongestWait)
            return QStringLiteral("--wait %1 is no wait: give seconds, at most %2")
                .arg(*DevModes::valueIn(arguments, QStringLiteral("--wait")))
                .arg(kLongestWait);
    }
    return std::nullopt;
}

QList<ChatTurn> demoConversation(const QList<Note>& notes)
{
    ChatTurn question = ChatTurn::question(QStringLiteral("What are some good places to find design inspiration?"));
    ChatTurn answer;
    answer.role = QStringLiteral("assistant");
    answer.text = kAnswer;
    // mid() stops at the end of the list, so a library of two notes gives two sources and an empty
    // one gives none.
    answer.sources = notes.mid(0, 4);
    // Only the second figure follows the sources: with two notes the line says "read 2", while the
    // 250 scanned stays fixed.
    answer.log = QStringList{QStringLiteral("Scanned 250 → read %1 · 2.4s").arg(answer.sources.size())};
    answer.working = false;
    return {question, answer};
}

// Replaces the whole seed with turns built from the notes the store holds at this moment. Notes
// loaded later don't get in, so untilLoaded has to come first.
void demoChat(const Store& store) { ChatModel::seedTurns() = demoConversation(store.notes()); }

QCoro::Task<> untilLoaded(Store& store, int limitMs)
{
    // The store may be destroyed while this coroutine sleeps. The guarded pointer then turns null
    // and the loop ends without touching it.
    QPointer<Store> self(&store);
    QElapsedTimer waited;
    waited.start();
    // Sleeping hands control back to the event loop, so loading can go on between looks. Reaching
    // the limit returns just as success does; a caller that needs to know must ask loaded()
    // itself.
    while (self && !self->loaded() && waited.elapsed() < limitMs)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

UpdateFeed demoUpdateFeed(const QString& running)
{
    // Padded to three parts before the last is raised, so "1.2" becomes 1.2.0 and then "1.2.1";
    // without the padding it would come out as "1.3".
    QList<qint64> numbers = Versions::components(running);
    while (numbers.size() < 3)
        numbers.append(0);
    ++numbers.back();
    QStringList pieces;
    for (qint64 n : numbers)
        pieces.append(QString::number(n));
    UpdateFeed feed;
    feed.version = pieces.join(u'.');
    feed.url = QStringLiteral("https://") + UpdateFeed::builtInURL().host() + QStringLiteral("/x.zip");
    // Single letters, far short of a real SHA-256 digest or signature: this feed is made to be
    // shown, not installed.
    feed.sha256 = QStringLiteral("a");
    feed.signature = QStringLiteral("b");
    feed.notes = QStringList{QStringLiteral("Faster search on big libraries"),
                             QStringLiteral("Fixed dictation on older computers"), QStringLiteral("New Slate look")};
    return feed;
}

void demoUpdate(Updater& updater)
{
    // Puts the updater straight into the available state without a check. The offer is built from
    // the version the updater says it is running, so it is newer than that one.
    updater.present(Updater::State::available, 0.0, {}, demoUpdateFeed(updater.runningVersion()));
}

QCoro::Task<> loadReminders()
{
    QCoro::Task<> loading = RemindersStore::shared().load();
    co_await loading;
}

QCoro::Task<> discover(Store& store)
{
    DiscoveryModel& discovery = DiscoveryModel::shared();
    QCoro::Task<> refreshing = discovery.refresh(store, true);
    co_await refreshing;
    // Four looks a second for at most ten seconds (shortened looks, as many
    // more of them).
    const int passes = int(std::ceil(40 / Pace::scale()));
    // At a pace of 1 this is 40 looks of 250 ms; at 0.1 it is 400 looks of 25 ms, ten seconds
    // either way. Loading is tested before each sleep, so a refresh that has already finished
    // costs no wait.
    for (int pass = 0; pass < passes && discovery.loading(); ++pass)
        co_await QCoro::sleepFor(std::chrono::milliseconds(Pace::scaled(250)));
}

QCoro::Task<> helpShot(QQmlEngine& engine, QString out)
{
    const std::optional<QString> name = DevModes::value(QStringLiteral("--show-help"));
    // A missing value and a name that is no topic both end as none, and no picture is drawn.
    const std::optional<HelpTopic> topic = name ? HelpTopics::fromRawValue(*name) : std::nullopt;
    if (!topic)
        co_return;
    // Has to come before the render: the view is given no properties, so the topic reaches it
    // through the shared centre, which keeps it afterwards.
    HelpCenter::shared().setTopic(*topic);
    const QString path = derivedPath(out, QStringLiteral("-help.png"));
    QCoro::Task<> rendering = render(engine, QStringLiteral("HelpView.qml"), QVariantMap(), QSizeF(900, 760), path);
    co_await rendering;
}

QCoro::Task<> settingsShot(QQmlEngine& engine, Store& store, ThemeEngine& theme, QString out)
{
    // Sets no currentIndex, so the first picture shows the form the view opens with. The map is
    // also the base for the other three.
    const QVariantMap properties = storeAndTheme(store, theme);
    const QString path = derivedPath(out, QStringLiteral("-settings.png"));
    QCoro::Task<> rendering = render(engine, QStringLiteral("SettingsView.qml"), properties, QSizeF(520, 640), path);
    co_await rendering;
    // The other forms, each on its own picture.
    const char* const forms[] = {"models", "capture", "home"};
    // Index 0 is the form already drawn, so "models" is 1, "capture" 2 and "home" 3. The order of
    // the names must match the order of the tabs, or pictures get the wrong file name. Each
    // picture is awaited before the next begins.
    for (int i = 0; i < 3; ++i) {
        // A fresh copy each time, which leaves the shared properties without an index.
        QVariantMap tab = properties;
        tab.insert(QStringLiteral("currentIndex"), i + 1);
        const QString tabPath = derivedPath(out, QStringLiteral("-settings-%1.png").arg(QLatin1String(forms[i])));
        QCoro::Task<> drawingTab = render(engine, QStringLiteral("SettingsView.qml"), tab, QSizeF(560, 520), tabPath);
        co_await drawingTab;
    }
}

QCoro::Task<> agentsShots(QQmlEngine& engine, Store& store, QString out)
{
    // Looks in the resources built into the program. Without the page only this picture is
    // skipped; the pane below is still drawn.
    if (QFile::exists(QStringLiteral(":/qt/qml/Kestrin/AgentsOnboarding.qml"))) {
        const QVariantMap page = storeOnly(store);
        const QString pagePath = derivedPath(out, QStringLiteral("-onboarding.png"));
        QCoro::Task<> drawingPage =
            render(engine, QStringLiteral("AgentsOnboarding.qml"), page, QSizeF(900, 900), pagePath);
        co_await drawingPage;
    }
    const QVariantMap pane = storeOnly(store);
    // The same suffix as the first picture of settingsShot, so both steps run with one `out` name
    // the same file.
    const QString panePath = derivedPath(out, QStringLiteral("-settings.png"));
    QCoro::Task<> drawingPane =
        render(engine, QStringLiteral("SnapshotAgentsPane.qml"), pane, QSizeF(520, 700), panePath);
    co_await drawingPane;
}

} // namespace kestrin::SnapshotMode
