// Text from outside the program (note titles, bodies and folders, reminders
// and their lists, page titles, past questions) is drawn as written on every
// screen: a library whose every outside field carries markup and an image on a
// loopback web server is shown mode by mode, with its menus open, and no text
// item reads it as markup and no request reaches the server. The views' own
// rich text (answers, linked note text) never loads a remote image either, and
// every text item of the views' sources that shows anything but a fixed text
// names its format.
#include "base/Settings.h"
#include "base/Shared.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "reminders/RemindersBackend.h"
#include "reminders/RemindersStore.h"
#include "app/links/LinkPreviews.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/shell/QmlSetup.h"
#include "app/support/QmlSources.h"
#include "app/support/ViewProbe.h"
#include "support/Await.h"
#include "support/PageServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextDocument>

#include <memory>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

// A picture the server gives to whoever asks: a real PNG, so that a text item
// that loads it would draw it.
std::string png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Markup as a note synced from a shared folder might carry it.
QString markup(int port)
{
    return QStringLiteral("<b>Bold</b> <font color=\"red\">red</font> <img src=\"http://127.0.0.1:%1/x\">X").arg(port);
}

// Reminders whose titles and list names carry the markup.
class PlantedReminders : public RemindersBackend {
public:
    explicit PlantedReminders(QString mark) : mark_(std::move(mark)) {}
    QList<RList> lists() override { return {RList{"l1", "Errands " + mark_, "#ff9500"}}; }
    QCoro::Task<QList<RItem>> items() override
    {
        const QDateTime today(QDate::currentDate(), QTime(0, 0));
        QList<RItem> out;
        out.append(RItem{"r1", "Call " + mark_, "Notes " + mark_, today, false, false, "l1", 0});
        out.append(RItem{"r2", "Pay " + mark_, {}, today.addDays(-2), false, false, "l1", 1});
        out.append(RItem{"r3", "Plan " + mark_, {}, today.addDays(2), false, false, "l1", 0});
        co_return out;
    }
    QCoro::Task<QList<QDateTime>> completedDates(QDateTime) override { co_return QList<QDateTime>{}; }
    void complete(const QString&, bool) override {}
    void move(const QString&, const std::optional<QDateTime>&, bool) override {}
    void moveToList(const QString&, const QString&) override {}
    RItem create(const QString& title, const std::optional<QDateTime>& due, const std::optional<QString>& list) override
    {
        return RItem{"new", title, {}, due, false, false, list.value_or("l1"), 0};
    }

private:
    QString mark_;
};

// Whether a text item would read its text as markup.
bool readsMarkup(const QObject* item)
{
    const QString text = item->property("text").toString();
    const QVariant format = item->property("textFormat");
    if (!format.isValid())
        return false; // text inputs are always plain
    switch (format.toInt()) {
    case Qt::PlainText: return false;
    case Qt::AutoText: return Qt::mightBeRichText(text);
    default: return true;
    }
}

// Every text item in the window (popups too) that shows the planted markup
// as markup: its raw tags stand in its text and it reads markup.
QStringList markupShown(const ViewProbe& probe, const QString& tag)
{
    QStringList out;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->property("text").toString().contains(tag) && readsMarkup(item))
            out.append(QStringLiteral("%1 (%2)").arg(item->objectName(), item->metaObject()->className()));
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    QQuickItem* top = const_cast<ViewProbe&>(probe).window().contentItem();
    walk(top->parentItem() ? top->parentItem() : top);
    return out;
}

// The number of text items showing the tag at all, as a check that the walk
// saw the planted library.
int shownWith(const ViewProbe& probe, const QString& text)
{
    int n = 0;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->property("text").toString().contains(text) && ViewProbe::shows(item))
            ++n;
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    QQuickItem* top = const_cast<ViewProbe&>(probe).window().contentItem();
    walk(top->parentItem() ? top->parentItem() : top);
    return n;
}

// A popup (menu, combo box list) by the object name of its own or of the
// control that holds it, anywhere under the window.
QObject* popupNamed(ViewProbe& probe, const QString& name)
{
    if (QQuickItem* control = probe.item(name))
        return control->property("popup").value<QObject*>(); // a combo box's list
    // A menu is no item: it hangs off the item it was declared in.
    QObject* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!found)
            found = item->findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(probe.window().contentItem());
    return found;
}

class OutsideText : public ::testing::Test {
protected:
    void SetUp() override
    {
        web.page("127.0.0.1", "/x", PageServer::reply(200, "image/png", png()));
        mark = markup(web.port());
        // A failing notes host: the planted index stays as it is.
        env.set("KESTRIN_NOTES_HOST", programPath("kestrin-notes-host").toUtf8());
        env.set("KESTRIN_NOTES_HOST_STORE", dir.file("host.json").toUtf8());
        env.set("KESTRIN_NOTES_HOST_FAIL", "busy");
        env.set("KESTRIN_NOTES_HOST_FAIL_TIMES", "always");
        settings.setBool("onboarding.agents.done", true);
        settings.setBool("tour.done", true);

        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 8; ++i) {
            const QString title = QStringLiteral("Trip %1 ").arg(i) + mark;
            const QString body = title + "\nTrains, hotels and museums " + mark + "\nhttps://example.org/page"
                                 + QString::number(i) + "\n#travel";
            const QString when = text::isoUTCMillis(i == 0 ? now.addYears(-1) : now.addDays(-i * 3));
            Indexer::indexNote(
                RawNote{"n" + QString::number(i), title, body, "Travel " + mark, QString("f%1").arg(i % 2), when, when},
                *store.db());
        }
        store.reload();
        history.addQuestion("Where did I stay " + mark);
        history.addSearch("Trip " + mark);
        reminders.setBackendFactory([m = mark] { return std::make_shared<PlantedReminders>(m); });
    }

    // The requests besides sentinels that reached the server, asked after a
    // sentinel sent now has been answered: anything a view asked for before
    // it is in by then.
    int fetchedBeforeASentinel()
    {
        std::unique_ptr<QNetworkReply> sentinel(plain.get(QNetworkRequest(web.url("127.0.0.1", "/sentinel"))));
        ++sentinels;
        if (!waitUntil([&] { return sentinel->isFinished(); }))
            return -1;
        return web.total() - sentinels;
    }

    PageServer web;
    QNetworkAccessManager plain;
    int sentinels = 0;
    QString mark;
    ScopedEnv env;
    TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    RemindersStore reminders{RemindersStore::Source::sample};
    ScopedShared<RemindersStore> remindersShared{reminders};
    LinkPreviews previews{[this](QUrl url) -> QCoro::Task<LinkPreview> {
        LinkPreview p;
        p.host = url.host();
        p.title = "Page " + mark;
        co_return p;
    }};
};

} // namespace

TEST_F(OutsideText, EveryScreenShowsMarkupFromOutsideAsWrittenAndLoadsNothing)
{
    LinkPreviews::setShared(&previews);
    auto unshare = qScopeGuard([] { LinkPreviews::setShared(nullptr); });
    store.setHasKey(true);
    MainWindowModel model(store, history, settings, {"Kestrin"});
    model.setAgentsPageAvailable(false);
    ViewProbe probe("ContentView.qml", modelProperty(&model), QSize(1200, 800));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    await(reminders.load());

    const QString tag = QStringLiteral("<b>Bold</b>");
    auto check = [&](const char* where, int atLeast) {
        probe.waitFor([&] { return shownWith(probe, tag) >= atLeast; });
        EXPECT_EQ(markupShown(probe, tag).join(", ").toStdString(), "") << where;
        EXPECT_GE(shownWith(probe, tag), atLeast) << where << ": the planted text is not on screen";
    };
    // Each mode, and the places that open from it.
    model.setModeName("Home");
    check("Home", 1);
    model.setModeName("Ask");
    check("Ask", 1);
    model.setModeName("Search");
    model.setSearchQuery("Trip");
    ASSERT_TRUE(waitUntil([&] { return !probe.items("searchRow").isEmpty(); }, 10000));
    check("Search", 3);
    QObject* folders = popupNamed(probe, "searchFolderMenu");
    ASSERT_TRUE(folders);
    QMetaObject::invokeMethod(folders, "open");
    check("Search's folder menu", 1);
    QMetaObject::invokeMethod(folders, "close");
    // Its closing transition ends before the screen changes under it.
    ASSERT_TRUE(probe.waitFor([&] { return !folders->property("visible").toBool(); }));
    model.selectNote("n1");
    check("a note", 2);
    model.setSelectedId(QString());
    model.setModeName("Reminders");
    check("Reminders", 3);
    QObject* lists = popupNamed(probe, "listsMenu");
    ASSERT_TRUE(lists);
    QMetaObject::invokeMethod(lists, "open");
    check("the lists menu", 1);
    QMetaObject::invokeMethod(lists, "close");
    // Its closing transition ends before the screen changes under it.
    ASSERT_TRUE(probe.waitFor([&] { return !lists->property("visible").toBool(); }));
    model.setModeName("Insights");
    check("Insights", 0);
    // The new-note sheet's review: the folders and the related notes.
    model.openNewNote(false);
    probe.waitForFrame();
    QQuickItem* editor = probe.item("newNoteEditor");
    ASSERT_TRUE(editor);
    editor->setProperty("text", "Trip museum trains " + mark);
    probe.waitForFrame();
    QQuickItem* writeMyself = probe.item("newNoteWriteMyself");
    ASSERT_TRUE(writeMyself);
    QMetaObject::invokeMethod(writeMyself, "clicked");
    ASSERT_TRUE(waitUntil([&] { return ViewProbe::shows(probe.item("newNoteFolderPicker")); }, 10000));
    check("the new-note sheet", 1);
    QObject* sheetFolders = popupNamed(probe, "newNoteFolderPicker");
    ASSERT_TRUE(sheetFolders);
    QMetaObject::invokeMethod(sheetFolders, "open");
    check("the sheet's folder menu", 1);

    EXPECT_EQ(fetchedBeforeASentinel(), 0) << "a screen asked the loopback server for the planted picture";
}

// Settings → Agents lists the folders by name.
TEST_F(OutsideText, TheAgentsPaneListsFolderNamesAsWritten)
{
    QVariantMap props;
    props.insert("store", QVariant::fromValue(&store));
    ViewProbe probe("AgentsPane.qml", props, QSize(520, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {},
                      ViewProbe::sceneRect(probe.item("hiddenFoldersToggle")).center().toPoint());
    const QString tag = QStringLiteral("<b>Bold</b>");
    EXPECT_TRUE(probe.waitFor([&] { return shownWith(probe, tag) >= 1; })) << "the folders are not listed";
    EXPECT_EQ(markupShown(probe, tag).join(", ").toStdString(), "");
    EXPECT_EQ(fetchedBeforeASentinel(), 0);
}

// Our own rich text (answers, a note's linked text) and any text item of the
// views' engine: a remote picture is never fetched, a local one still is.
TEST_F(OutsideText, TheViewsEngineReadsOnlyLocalResources)
{
    QQmlEngine engine;
    QmlSetup::prepareEngine(engine);
    QQmlComponent component(&engine);
    const QString qml = QStringLiteral(R"(
        import QtQuick
        Column {
            TextEdit { textFormat: TextEdit.RichText; text: '<img src="http://127.0.0.1:%1/x">' }
            Text { textFormat: Text.RichText; text: '<img src="http://127.0.0.1:%1/x">' }
            Image { objectName: "picture"; source: "http://127.0.0.1:%1/x" }
        })")
                            .arg(web.port());
    component.setData(qml.toUtf8(), QUrl("qrc:/test.qml"));
    std::unique_ptr<QObject> made(component.create());
    ASSERT_TRUE(made) << component.errorString().toStdString();
    QQuickWindow window;
    QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
    qobject_cast<QQuickItem*>(made.get())->setParentItem(window.contentItem());
    window.resize(300, 200);
    window.show();
    // Drawn, with the picture's load over (refused): whatever the items would
    // fetch is asked for by now.
    ASSERT_TRUE(drawn.wait(10000));
    auto* picture = made->findChild<QQuickItem*>("picture");
    ASSERT_TRUE(picture);
    constexpr int kLoading = 2; // Image.Loading
    ASSERT_TRUE(waitUntil([&] { return picture->property("status").toInt() != kLoading; }));
    EXPECT_EQ(fetchedBeforeASentinel(), 0);

    // An answer that names pictures, as markdown and as HTML: drawn as text,
    // nothing fetched.
    const QString answer =
        QStringLiteral("See ![plan](http://127.0.0.1:%1/a) and <img src=\"http://127.0.0.1:%1/b\"> [1]\n"
                       "- ![x](http://127.0.0.1:%1/c)\n# <img src=\"http://127.0.0.1:%1/d\">")
            .arg(web.port());
    ViewProbe rich("RichText.qml", {{"text", answer}}, QSize(600, 300));
    ASSERT_TRUE(rich.ok()) << rich.error().toStdString();
    rich.waitForFrame();
    for (const char* name : {"richParagraph", "richBullet", "richHeading"})
        for (QQuickItem* item : rich.items(name))
            EXPECT_FALSE(ViewProbe::text(item).contains("<img")) << name << ": " << ViewProbe::text(item).toStdString();
    EXPECT_EQ(fetchedBeforeASentinel(), 0);

    EXPECT_TRUE(QmlSetup::isLocalResource(QUrl("qrc:/qt/qml/Kestrin/x.png")));
    EXPECT_TRUE(QmlSetup::isLocalResource(QUrl("image://symbol/plus")));
    EXPECT_TRUE(QmlSetup::isLocalResource(QUrl::fromLocalFile("/tmp/x.png")));
    for (const char* remote : {"http://127.0.0.1/x", "https://example.org/x", "ftp://example.org/x", "//example.org/x"})
        EXPECT_FALSE(QmlSetup::isLocalResource(QUrl(remote))) << remote;
}

// The rule as the sources keep it: a text item that shows anything but a
// fixed text says how to read it.
TEST(OutsideTextRule, EveryTextItemShowingOtherThanAFixedTextNamesItsFormat)
{
    static const QRegularExpression opener(
        R"(^\s*(?:(?:\w+(?:\.\w+)*|component\s+\w+)\s*:\s*)?(Text|Label|TextEdit|TextArea)\s*\{)");
    static const QRegularExpression fixed(R"re(^\s*text\s*:\s*("([^"\\]|\\.)*"|'([^'\\]|\\.)*')\s*;?\s*(//.*)?$)re");
    static const QRegularExpression strings(R"re("([^"\\]|\\.)*"|'([^'\\]|\\.)*')re");
    QStringList missing;
    const QList<QmlSource> sources = qmlSources();
    for (const auto& [name, lines] : sources) {
        for (int i = 0; i < lines.size(); ++i) {
            if (!opener.match(lines[i]).hasMatch())
                continue;
            // The item's own lines (depth 1), or its one line.
            QStringList own;
            int depth = 0;
            for (int j = i; j < lines.size(); ++j) {
                QString code = lines[j];
                code.replace(strings, "\"\"");
                code = code.section("//", 0, 0);
                if (j == i)
                    code = code.mid(code.indexOf('{'));
                if (j == i && code.count('{') == code.count('}')) {
                    const QString inner = lines[j].mid(lines[j].indexOf('{') + 1);
                    for (const QString& part : inner.left(inner.lastIndexOf('}')).split(';'))
                        own.append(part);
                    break;
                }
                if (j > i && depth == 1)
                    own.append(lines[j]);
                depth += code.count('{') - code.count('}');
                if (depth <= 0)
                    break;
            }
            bool named = false;
            bool literal = true;
            for (const QString& l : own) {
                if (l.trimmed().startsWith("textFormat"))
                    named = true;
                if (QRegularExpression(R"(^\s*text\s*:)").match(l).hasMatch())
                    literal = fixed.match(l).hasMatch();
            }
            if (!named && !literal)
                missing.append(QStringLiteral("%1:%2").arg(name).arg(i + 1));
        }
    }
    EXPECT_GT(sources.size(), 100);
    EXPECT_EQ(missing.join(", ").toStdString(), "");
}
