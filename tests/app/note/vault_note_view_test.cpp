// A note of a real-shaped vault, served by the real notes host and opened in
// the note pane, is drawn as the person wrote it: headings, a table, task
// boxes, a code block in a monospace block, a quote and the vault's own
// picture, at the pane's width, with no Markdown syntax left; a link to
// another note opens it; selecting and copying gives the text.
// KESTRIN_SCREENS_PICTURES=<folder> also writes the pane in both looks there.
#include "base/Settings.h"
#include "notes/store/Store.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/support/HoldStill.h"
#include "app/support/ViewProbe.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/Theme.h"
#include "support/Await.h"
#include "support/TestSupport.h"
#include "support/UserFolders.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

#include <functional>

#include <gtest/gtest.h>

using namespace kestrin;
using namespace kestrin::test;

namespace {

class VaultNoteView : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolateUserFolders();
        env.set("KESTRIN_DATA_DIR", tmp.file("kestrin").toUtf8());
        env.set("KESTRIN_NOTES_HOST_STORE", tmp.file("host/notes.json").toUtf8());
        env.set("KESTRIN_NOTES_FOLDER", vault().toUtf8());
        qunsetenv("KESTRIN_NOTES_HOST_FAIL");
        qunsetenv("KESTRIN_NOTES_HOST_FAIL_OP");
        ASSERT_TRUE(copyFolder(testDataDir() + "/app/vault", vault()));
        // The vault's picture: a red band a little wider than the pane.
        QImage picture(900, 300, QImage::Format_RGB32);
        picture.fill(QColor("#d01010"));
        ASSERT_TRUE(QDir().mkpath(vault("Trips/pics")));
        ASSERT_TRUE(picture.save(vault("Trips/pics/harbour.png")));
        settings.setBool("tour.done", true);
        settings.setBool("onboarding.agents.done", true);
        await(store.sync(true));
        ASSERT_FALSE(byTitle("Trip plan").isEmpty()) << "the vault was not synced";
    }

    QString vault(const QString& rel = {}) const { return tmp.file(rel.isEmpty() ? "vault" : "vault/" + rel); }
    // A note of the test's own, synced.
    void addNote(const QString& rel, const QByteArray& text)
    {
        // Callouts are a vault's.
        ASSERT_TRUE(QDir().mkpath(vault(".obsidian")));
        QFile f(vault(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text), text.size());
        f.close();
        await(store.sync(true));
    }
    QString byTitle(const QString& title) const
    {
        for (const Note& n : store.notes())
            if (n.title == title)
                return n.id;
        return {};
    }
    static QQuickItem* shown(const ViewProbe& probe, const QString& name)
    {
        for (QQuickItem* item : probe.items(name))
            if (ViewProbe::shows(item))
                return item;
        return nullptr;
    }
    // The note's text once the pane has drawn it from its HTML, or null after the wait.
    static QQuickItem* formattedText(ViewProbe& probe)
    {
        QQuickItem* text = nullptr;
        const bool drawn = waitUntil(
            [&] {
                probe.waitForFrame();
                text = shown(probe, "noteText");
                return text && text->property("formatted").toBool();
            },
            15000);
        return drawn ? text : nullptr;
    }
    static QTextDocument* documentOf(QQuickItem* text)
    {
        auto* quick = text->property("textDocument").value<QQuickTextDocument*>();
        return quick ? quick->textDocument() : nullptr;
    }
    // Where the first fragment that `wanted` picks lies in the text item, in the window.
    static QRectF fragmentRect(QQuickItem* text, const std::function<bool(const QTextFragment&)>& wanted)
    {
        QTextDocument* doc = documentOf(text);
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            // Blocks inside table cells too: the document walks them in order.
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (!f.isValid() || !wanted(f))
                    continue;
                const QTextLayout* layout = b.layout();
                const QRectF blockBox = doc->documentLayout()->blockBoundingRect(b);
                const int at = f.position() - b.position();
                const QTextLine line = layout->lineForTextPosition(at);
                const qreal x = line.cursorToX(at);
                const qreal end = line.cursorToX(at + f.length());
                QRectF r(blockBox.x() + x, blockBox.y() + line.y(), end - x, line.height());
                if (f.charFormat().isImageFormat()) {
                    const QTextImageFormat image = f.charFormat().toImageFormat();
                    r = QRectF(blockBox.x() + x, blockBox.y() + line.y() + line.ascent() - image.height(),
                               image.width(), image.height());
                }
                return text->mapRectToScene(r);
            }
        }
        return {};
    }

    ScopedEnv env;
    TempDir tmp;
    Settings settings{tmp.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{tmp.file("index")};
};

} // namespace

TEST_F(VaultNoteView, AVaultNoteIsDrawnAsWrittenAtThePanesWidth)
{
    MainWindowModel window(store, history, settings, {"Kestrin"});
    window.setModeName("Search");
    ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(1300, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    window.selectNote(byTitle("Trip plan"));
    QQuickItem* text = formattedText(probe);
    ASSERT_TRUE(text) << "the note's HTML never came";
    probe.waitForFrame();
    QQuickItem* pane = shown(probe, "sidePane");
    ASSERT_TRUE(pane);
    EXPECT_TRUE(ViewProbe::sceneRect(pane).contains(ViewProbe::sceneRect(text))) << where(text);

    QTextDocument* doc = documentOf(text);
    ASSERT_TRUE(doc);
    const QString read = doc->toPlainText();
    // What a person reads, and no syntax of what they typed.
    for (const char* words : {"Four days in Lisbon", "Day one", "Alfama", "Belém", "Flights", "Hotel in Baixa",
                              "def budget(days):", "Travel light, travel far."})
        EXPECT_TRUE(read.contains(QString::fromUtf8(words))) << words << " not in:\n" << read.toStdString();
    for (const char* syntax : {"| Day", "|----", "- [ ]", "- [x]", "```", "## ", "](", "tags:", "aliases:", "---"})
        EXPECT_FALSE(read.contains(QString::fromUtf8(syntax))) << syntax << " in:\n" << read.toStdString();
    EXPECT_FALSE(read.startsWith("Trip plan")) << "the title is drawn above the text, not again in it";
    // Ticked and open task boxes.
    EXPECT_EQ(read.count(QChar(0x2611)), 1);
    EXPECT_EQ(read.count(QChar(0x2610)), 2);

    // The heading is a heading, the table a table, the code monospace, the
    // quote set apart.
    bool heading = false;
    bool mono = false;
    bool quote = false;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.text() == "Day one")
            heading = b.blockFormat().headingLevel() == 2;
        if (b.text().contains("Travel light"))
            quote = b.begin().fragment().charFormat().fontItalic() && b.blockFormat().leftMargin() > 0;
        if (b.text().contains("def budget"))
            mono = QFontInfo(b.charFormat().font()).fixedPitch()
                   || b.charFormat().fontFamilies().toStringList().contains("monospace")
                   || b.begin().fragment().charFormat().fontFamilies().toStringList().contains("monospace");
    }
    EXPECT_TRUE(heading);
    EXPECT_TRUE(mono);
    EXPECT_TRUE(quote);
    QTextTable* table = nullptr;
    for (QTextFrame* f : doc->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f); t && t->columns() == 3)
            table = t;
    ASSERT_TRUE(table) << "no three-column table";
    EXPECT_EQ(table->rows(), 3);
    EXPECT_EQ(table->cellAt(0, 1).firstCursorPosition().block().text(), "Place");
    EXPECT_EQ(table->cellAt(2, 1).firstCursorPosition().block().text(), "Belém");

    // Each task is drawn as its box and words, indented like a list, with
    // nothing before the box: no bullet in the blocks, none in the pixels.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.text().contains(QChar(0x2610)) || b.text().contains(QChar(0x2611))) {
            EXPECT_EQ(b.textList(), nullptr) << "a task in a bulleted list: " << b.text().toStdString();
        }
    }
    const QImage page = probe.grab();
    const qreal scale = page.devicePixelRatio();
    const QRectF textBox = ViewProbe::sceneRect(text);
    const QColor paper = page.pixelColor(int((textBox.left() - 3) * scale), int((textBox.top() + 2) * scale));
    for (const QChar mark : {QChar(0x2611), QChar(0x2610)}) {
        const QRectF box = fragmentRect(text, [&](const QTextFragment& f) { return f.text().startsWith(mark); });
        ASSERT_FALSE(box.isEmpty()) << "no task box";
        EXPECT_GT(box.left(), textBox.left() + 8) << "tasks are indented as a list";
        int ink = 0;
        for (int y = int((box.top() + 2) * scale); y < int((box.bottom() - 2) * scale); ++y)
            for (int x = int(textBox.left() * scale); x < int((box.left() - 2) * scale); ++x) {
                const QColor c = page.pixelColor(x, y);
                ink += std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green())
                           + std::abs(c.blue() - paper.blue())
                       > 60;
            }
        EXPECT_EQ(ink, 0) << "something is drawn before the task box at y " << box.top();
    }

    // The vault's picture, drawn from its file and no wider than the text.
    const QRectF picture = fragmentRect(text, [](const QTextFragment& f) { return f.charFormat().isImageFormat(); });
    ASSERT_FALSE(picture.isEmpty()) << "no picture in the text";
    EXPECT_LE(picture.width(), text->width() + 0.5);
    EXPECT_GT(picture.width(), text->width() * 0.8) << "a wide picture takes the pane's width";
    EXPECT_NEAR(picture.height(), picture.width() / 3, 2) << "drawn in proportion";
    QQuickItem* scroll = shown(probe, "noteScroll");
    ASSERT_TRUE(scroll);
    // Scrolled into view, then its middle is the picture's red.
    QQuickItem* flick = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(flick);
    flick->setProperty("contentY", std::max(0.0, picture.center().y() - ViewProbe::sceneRect(scroll).center().y()));
    const auto middleColour = [&] {
        const QRectF drawn = fragmentRect(text, [](const QTextFragment& f) { return f.charFormat().isImageFormat(); });
        const QImage shot = probe.grab();
        const qreal dpr = shot.devicePixelRatio();
        return shot.pixelColor(int(drawn.center().x() * dpr), int(drawn.center().y() * dpr));
    };
    // The picture is decoded and drawn after the scroll.
    probe.waitFor([&] { return middleColour().red() > 180 && middleColour().green() < 60; });
    const QColor middle = middleColour();
    EXPECT_GT(middle.red(), 180) << middle.name().toStdString();
    EXPECT_LT(middle.green(), 60) << middle.name().toStdString();

    if (const QString dir = qEnvironmentVariable("KESTRIN_SCREENS_PICTURES"); !dir.isEmpty()) {
        flick->setProperty("contentY", 0);
        for (const bool dark : {false, true}) {
            Theme::setForcedDark(dark);
            QmlTheme::shared().appearanceChanged();
            probe.waitForFrame();
            probe.grab().save(dir + (dark ? "/vault-note-dark.png" : "/vault-note-light.png"));
        }
        Theme::setForcedDark(std::nullopt);
        QmlTheme::shared().appearanceChanged();
    }

    // Select everything and copy: the text, without markup.
    text = shown(probe, "noteText");
    ASSERT_TRUE(text);
    QMetaObject::invokeMethod(text, "selectAll");
    QMetaObject::invokeMethod(text, "copy");
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains("Four days in Lisbon")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("Alfama")) << copied.toStdString();
    EXPECT_FALSE(copied.contains("<")) << copied.toStdString();
}

TEST_F(VaultNoteView, ALinkToAnotherNoteOpensItInThePane)
{
    MainWindowModel window(store, history, settings, {"Kestrin"});
    window.setModeName("Search");
    ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(1300, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    window.selectNote(byTitle("Trip plan"));
    QQuickItem* const text = formattedText(probe);
    ASSERT_TRUE(text);
    // The pane slides to the note's width before its link is clicked.
    ASSERT_TRUE(waitForStill(probe, {text}));
    // The link written as a file of the folder ("../Packing.md"), clicked.
    const QRectF link = fragmentRect(text, [](const QTextFragment& f) {
        return f.charFormat().isAnchor() && f.charFormat().anchorHref().startsWith("kestrin-note:")
               && f.text() == "Packing";
    });
    ASSERT_FALSE(link.isEmpty()) << "no link to the packing list";
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, link.center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return window.selectedId() == byTitle("Packing"); }, 5000))
        << "the click opened " << window.selectedId().toStdString();
    probe.waitForFrame();
    QQuickItem* title = shown(probe, "noteTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(ViewProbe::text(title), "Packing");
}

// Home's "Your lists" shows the plan's tasks, not its paragraphs and table rows.
TEST_F(VaultNoteView, HomeListsTheTasksOfAListNote)
{
    MainWindowModel window(store, history, settings, {"Kestrin"});
    window.setModeName("Home");
    ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(1300, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    QQuickItem* card = nullptr;
    probe.waitFor(
        [&] {
            card = shown(probe, "listCard");
            return card != nullptr;
        },
        10000);
    ASSERT_TRUE(card) << "no list on Home";
    QStringList items;
    for (QQuickItem* item : probe.items("listItem"))
        if (ViewProbe::shows(item) && card->isAncestorOf(item)) {
            items.append(ViewProbe::text(item));
            EXPECT_GT(item->height(), 0);
            EXPECT_TRUE(ViewProbe::sceneRect(card).contains(ViewProbe::sceneRect(item))) << where(item);
        }
    EXPECT_EQ(items.join(" / ").toStdString(), "Flights / Hotel in Baixa / Tram passes");
}

// Callouts by their kind: each family's fill, title colour and symbol from
// the theme, never one blue box for all; a folded one ("[!faq]-") drawn shut
// until its title is clicked, and shut again from the keyboard.
TEST_F(VaultNoteView, CalloutsAreDrawnByTheirKindAndFoldedOnesOpenByClickOrKey)
{
    addNote("Callouts.md", "# Callouts\n\n"
                           "> [!tip] Book early\n> Trams fill up by nine.\n\n"
                           "> [!faq]- Why folded\n> Because the answer waits.\n\n"
                           "> [!caution] Mind the gap\n> Between the tram and the kerb.\n");
    MainWindowModel window(store, history, settings, {"Kestrin"});
    window.setModeName("Search");
    ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(1300, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    window.selectNote(byTitle("Callouts"));
    QQuickItem* text = formattedText(probe);
    ASSERT_TRUE(text) << "the note's HTML never came";
    QTextDocument* doc = documentOf(text);
    ASSERT_TRUE(doc);
    const bool dark = Theme::isDark();

    struct Expected {
        const char* title;
        const char* family;
        const char* symbol;
    };
    for (const Expected& e :
         {Expected{"Book early", "tip", "lightbulb"}, Expected{"Why folded", "question", "questionmark.circle"},
          Expected{"Mind the gap", "warning", "exclamationmark.triangle"}}) {
        // The callout's box: a table cell of the family's fill.
        QTextTable* box = nullptr;
        std::function<void(QTextFrame*)> walk = [&](QTextFrame* frame) {
            for (QTextFrame* f : frame->childFrames()) {
                if (auto* t = qobject_cast<QTextTable*>(f);
                    t && !box && t->cellAt(0, 0).firstCursorPosition().block().text().contains(e.title))
                    box = t;
                walk(f);
            }
        };
        walk(doc->rootFrame());
        ASSERT_TRUE(box) << "no box for " << e.title << " in:\n" << doc->toHtml().toStdString();
        EXPECT_EQ(box->format().background().color().name(), Theme::calloutFill(e.family, dark).name()) << e.title;
        // Its title in the family's colour, after the family's symbol.
        const QTextBlock title = box->cellAt(0, 0).firstCursorPosition().block();
        QString symbol;
        QColor colour;
        for (auto it = title.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().isImageFormat() && symbol.isEmpty())
                symbol = f.charFormat().toImageFormat().name();
            if (f.text().contains(e.title))
                colour = f.charFormat().foreground().color();
        }
        EXPECT_TRUE(symbol.startsWith(QStringLiteral("image://symbol/") + e.symbol + "?"))
            << e.title << ": " << symbol.toStdString();
        EXPECT_EQ(colour.name(), Theme::calloutTitle(e.family, dark).name()) << e.title;
    }
    EXPECT_NE(Theme::calloutFill("tip", dark), Theme::calloutFill("warning", dark));

    // The folded one is shut: its title shows, its body doesn't.
    EXPECT_TRUE(doc->toPlainText().contains("Trams fill up by nine."));
    EXPECT_TRUE(doc->toPlainText().contains("Between the tram and the kerb."));
    EXPECT_FALSE(doc->toPlainText().contains("Because the answer waits.")) << doc->toPlainText().toStdString();
    // A click on its title opens it.
    const auto titleRect = [&] {
        return fragmentRect(shown(probe, "noteText"), [](const QTextFragment& f) {
            return f.charFormat().isAnchor() && f.charFormat().anchorHref().startsWith("kestrin-callout:")
                   && f.text().contains("Why folded");
        });
    };
    ASSERT_FALSE(titleRect().isEmpty()) << "the folded title is no link";
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, titleRect().center().toPoint());
    ASSERT_TRUE(probe.waitFor([&] {
        return documentOf(shown(probe, "noteText"))->toPlainText().contains("Because the answer waits.");
    })) << "the click left the callout shut";
    EXPECT_TRUE(window.selectedId() == byTitle("Callouts")) << "the click opened another note";
    // Return with the cursor on its title shuts it again.
    text = shown(probe, "noteText");
    const QTextCursor folded = documentOf(text)->find("Why folded");
    ASSERT_FALSE(folded.isNull());
    text->forceActiveFocus();
    text->setProperty("cursorPosition", folded.selectionStart() + 2);
    QTest::keyClick(&probe.window(), Qt::Key_Return);
    EXPECT_TRUE(probe.waitFor([&] {
        return !documentOf(shown(probe, "noteText"))->toPlainText().contains("Because the answer waits.");
    })) << "Return left the callout open";
}

// A code block keeps its language above its code, and a line longer than
// the pane is kept whole, as the vault shows it: the block scrolls sideways
// to the line's end, at any window width, and nothing of it is cut off.
TEST_F(VaultNoteView, ACodeBlockShowsItsLanguageAndScrollsSideways)
{
    QByteArray line = "total = ";
    for (int i = 0; i < 30; ++i)
        line += "price_" + QByteArray::number(i) + " + ";
    line += "last_price_on_the_line";
    addNote("Code.md", "# Code\n\nThe sum:\n\n```python\n" + line + "\n```\n\nAfter the code.\n");
    for (const int width : {1300, 2560}) {
        SCOPED_TRACE(width);
        MainWindowModel window(store, history, settings, {"Kestrin"});
        window.setModeName("Search");
        ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(width, 900));
        ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
        window.selectNote(byTitle("Code"));
        QQuickItem* text = formattedText(probe);
        ASSERT_TRUE(text) << "the note's HTML never came";
        QTextDocument* doc = documentOf(text);
        // The label, in the code's box, right above the code.
        bool labelAbove = false;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (b.text() == "python")
                labelAbove = b.next().text().startsWith("total = ") && QTextCursor(b).currentTable()
                             && QTextCursor(b).currentTable() == QTextCursor(b.next()).currentTable();
        EXPECT_TRUE(labelAbove) << doc->toPlainText().toStdString();
        // The line is one line: never wrapped.
        const QTextCursor last = doc->find("last_price_on_the_line");
        ASSERT_FALSE(last.isNull());
        EXPECT_EQ(last.block().layout()->lineCount(), 1) << "the long line was wrapped";

        // The strip over it: inside the pane, the code's words, scrolling sideways.
        QQuickItem* strip = nullptr;
        ASSERT_TRUE(probe.waitFor([&] { return (strip = shown(probe, "noteCodeStrip")) != nullptr; }))
            << "no strip over the code";
        probe.waitForFrame();
        QQuickItem* scroll = shown(probe, "noteScroll");
        ASSERT_TRUE(scroll);
        const QRectF view = ViewProbe::sceneRect(scroll);
        const QRectF box = ViewProbe::sceneRect(strip);
        EXPECT_GE(box.left(), view.left()) << where(strip);
        EXPECT_LE(box.right(), view.right() + 0.5) << where(strip);
        EXPECT_EQ(strip->property("language").toString(), "python");
        EXPECT_EQ(strip->property("code").toString(), QString::fromUtf8(line));
        const double contentWidth = strip->property("contentWidth").toDouble();
        EXPECT_GT(contentWidth, strip->width() + 50) << "nothing to scroll";
        QQuickItem* bar = shown(probe, "noteCodeScrollBar");
        ASSERT_TRUE(bar) << "no scroll bar under the code";
        EXPECT_GE(ViewProbe::sceneRect(bar).top(), box.top());
        // The strip covers the code's own line in the text and ends above
        // the paragraph after it.
        const QRectF start = fragmentRect(text, [](const QTextFragment& f) { return f.text().startsWith("total = "); });
        EXPECT_NEAR(start.top(), box.top(), 12) << where(strip);
        const QRectF after = fragmentRect(text, [](const QTextFragment& f) { return f.text() == "After the code."; });
        ASSERT_FALSE(after.isEmpty());
        EXPECT_LE(box.bottom(), after.top() + 0.5) << where(strip);

        // Scrolled to its end, the line's last word shows inside the pane.
        QQuickItem* code = nullptr;
        for (QQuickItem* c : probe.items("noteCodeText"))
            if (c->parentItem() && c->parentItem()->parentItem() == strip)
                code = c;
        ASSERT_TRUE(code);
        strip->setProperty("contentX", contentWidth - strip->width());
        probe.waitForFrame();
        QRectF end;
        QMetaObject::invokeMethod(code, "positionToRectangle", Q_RETURN_ARG(QRectF, end),
                                  Q_ARG(int, code->property("length").toInt()));
        const QRectF endInScene = code->mapRectToScene(end);
        EXPECT_GE(endInScene.left(), box.left()) << endInScene.left();
        EXPECT_LE(endInScene.left(), box.right() + 0.5) << endInScene.left() << " past " << box.right();
        QString shownText;
        QMetaObject::invokeMethod(code, "getText", Q_RETURN_ARG(QString, shownText), Q_ARG(int, 0),
                                  Q_ARG(int, code->property("length").toInt()));
        EXPECT_TRUE(shownText.endsWith("last_price_on_the_line")) << shownText.toStdString();
    }
}

// A link to a heading of the same note scrolls the note to that heading.
TEST_F(VaultNoteView, ALinkToAHeadingOfTheSameNoteScrollsToIt)
{
    QByteArray body = "# Heading links\n\nJump to [[#Far below]] now.\n\n";
    for (int i = 0; i < 40; ++i)
        body += "Paragraph " + QByteArray::number(i) + " fills the pane with words to scroll past.\n\n";
    body += "## Far below\n\nHere at last.\n";
    addNote("Heading links.md", body);
    MainWindowModel window(store, history, settings, {"Kestrin"});
    window.setModeName("Search");
    ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(1300, 900));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    const QString id = byTitle("Heading links");
    window.selectNote(id);
    QQuickItem* text = formattedText(probe);
    ASSERT_TRUE(text) << "the note's HTML never came";
    // The pane slides to the note's width before its link is measured and clicked.
    ASSERT_TRUE(waitForStill(probe, {text}));
    QQuickItem* scroll = shown(probe, "noteScroll");
    ASSERT_TRUE(scroll);
    const QRectF view = ViewProbe::sceneRect(scroll);
    const auto heading = [&] {
        return fragmentRect(shown(probe, "noteText"), [](const QTextFragment& f) {
            return f.text() == "Far below" && !f.charFormat().isAnchor();
        });
    };
    ASSERT_GT(heading().top(), view.bottom()) << "the heading shows already: no test of scrolling";
    const QRectF link = fragmentRect(
        text, [](const QTextFragment& f) { return f.charFormat().isAnchor() && f.text().contains("Far below"); });
    ASSERT_FALSE(link.isEmpty()) << "the heading's link lost its link";
    QTest::mouseClick(&probe.window(), Qt::LeftButton, {}, link.center().toPoint());
    EXPECT_TRUE(probe.waitFor([&] {
        const QRectF h = heading();
        return h.top() >= view.top() && h.bottom() <= view.bottom();
    })) << "the heading is at "
        << heading().top() << ", the view " << view.top() << "-" << view.bottom();
    EXPECT_EQ(window.selectedId(), id);
}

// A vault note's front matter tags show as tags above its text; an embedded
// block shows its words in a box under its note's name, an embedded sound as
// an item that names its file and opens it; the pane grows with the window to
// a readable measure (70 to 90 characters of body text a line), its text
// column centred.
TEST_F(VaultNoteView, TagsEmbedsAndAReadableMeasureAsTheVaultShowsThem)
{
    ASSERT_TRUE(QDir().mkpath(vault("media")));
    QFile sound(vault("media/standup.mp3"));
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    sound.write("ID3");
    sound.close();
    QFile source(vault("Source.md"));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("# Source\n\nThe plan rests on one idea. ^idea1\n");
    source.close();
    QByteArray words;
    for (int i = 0; i < 12; ++i)
        words += "Words of an ordinary paragraph that runs on for a while. ";
    addNote("Embeds.md", "---\ntags: [travel, \"#planning\"]\n---\n# Embeds\n\n" + words
                             + "\n\n![[Source#^idea1]]\n\n![[standup.mp3]]\n\nAfter the embeds.\n");

    const double paneAt1100 = [&] {
        MainWindowModel window(store, history, settings, {"Kestrin"});
        window.setModeName("Search");
        ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(1100, 800));
        window.selectNote(byTitle("Embeds"));
        formattedText(probe);
        probe.waitForFrame();
        QQuickItem* pane = shown(probe, "sidePane");
        return pane ? pane->width() : 0.0;
    }();
    EXPECT_GE(paneAt1100, 420);

    MainWindowModel window(store, history, settings, {"Kestrin"});
    window.setModeName("Search");
    ViewProbe probe("MainLayout.qml", modelProperty(&window), QSize(2560, 1200));
    ASSERT_TRUE(probe.ok()) << probe.error().toStdString();
    window.selectNote(byTitle("Embeds"));
    QQuickItem* text = formattedText(probe);
    ASSERT_TRUE(text) << "the note's HTML never came";
    ASSERT_TRUE(probe.waitFor([&] { return shown(probe, "noteFrontMatterTag") != nullptr; })) << "no tags shown";
    probe.waitForFrame();

    // The tags, above the text.
    QStringList tags;
    for (QQuickItem* tag : probe.items("noteFrontMatterTag"))
        if (ViewProbe::shows(tag)) {
            tags.append(tag->property("tag").toString());
            EXPECT_LT(ViewProbe::sceneRect(tag).bottom(), ViewProbe::sceneRect(text).top());
            EXPECT_TRUE(probe.inside(tag)) << where(tag);
        }
    EXPECT_EQ(tags, (QStringList{"travel", "planning"}));
    QTextDocument* doc = documentOf(text);
    EXPECT_FALSE(doc->toPlainText().contains("tags:")) << doc->toPlainText().toStdString();

    // The block: its words in a box of its own, its note's name a link above them.
    const QTextCursor block = doc->find("The plan rests on one idea.");
    ASSERT_FALSE(block.isNull()) << doc->toPlainText().toStdString();
    EXPECT_TRUE(block.currentTable()) << "the block is not boxed";
    const QRectF from = fragmentRect(text, [](const QTextFragment& f) {
        return f.charFormat().isAnchor() && f.text() == "Source"
               && f.charFormat().anchorHref().startsWith("kestrin-note:Source");
    });
    ASSERT_FALSE(from.isEmpty()) << "the block's note is not named";
    EXPECT_LT(from.top(),
              fragmentRect(text, [](const QTextFragment& f) { return f.text().contains("The plan rests"); }).top());
    EXPECT_FALSE(doc->toPlainText().contains("^idea1"));

    // The sound: an item naming its file, a link to the file in the vault.
    QString href;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == "standup.mp3")
                href = it.fragment().charFormat().anchorHref();
    EXPECT_EQ(
        href,
        QUrl::fromLocalFile(QFileInfo(vault("media/standup.mp3")).canonicalFilePath()).toString(QUrl::FullyEncoded));
    const QTextCursor audio = doc->find("standup.mp3");
    ASSERT_FALSE(audio.isNull());
    EXPECT_TRUE(audio.block().text().contains("Audio")) << audio.block().text().toStdString();
    EXPECT_TRUE(audio.currentTable()) << "the sound is not an item of its own";

    // The measure: the pane is wider than at 1100, its text column 70 to 90
    // characters of body text a line, centred in the pane.
    QQuickItem* pane = shown(probe, "sidePane");
    QQuickItem* column = shown(probe, "noteContent");
    ASSERT_TRUE(pane && column);
    EXPECT_GT(pane->width(), paneAt1100 + 100) << "the pane stayed " << pane->width() << " wide";
    EXPECT_LT(pane->width(), 2560 * 0.45);
    const QTextCursor paragraph = doc->find("Words of an ordinary");
    ASSERT_FALSE(paragraph.isNull());
    const QTextLayout* lines = paragraph.block().layout();
    ASSERT_GT(lines->lineCount(), 2);
    const int perLine = lines->lineAt(0).textLength();
    EXPECT_GE(perLine, 70) << "characters a line";
    EXPECT_LE(perLine, 90) << "characters a line";
    const QRectF c = ViewProbe::sceneRect(column);
    const QRectF scroll = ViewProbe::sceneRect(shown(probe, "noteScroll"));
    EXPECT_NEAR(c.center().x(), scroll.center().x(), 8) << where(column);
}
