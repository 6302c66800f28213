// The search screen's logic over a real index: searches as the query changes
// (0.25 s after the last change, only the latest publishing), the folder
// filter, previews, the recent searches and what gets recorded, the most
// recent notes for an empty query, and the reminders section's seam. The
// demo library part (a search by meaning, a snapshot of the screen) runs in a
// child copy of this program in demo mode.
#include "base/Demo.h"
#include "base/Settings.h"
#include "text/Dates.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "home/CleanNoteText.h"
#include "app/controls/RowList.h"
#include "app/search/ReminderSearchSource.h"
#include "app/search/SearchModel.h"
#include "app/search/SearchResultList.h"
#include "app/shell/History.h"
#include "app/shell/MainWindowModel.h"
#include "app/shell/QmlSetup.h"
#include "app/shell/WindowState.h"
#include "devtools/SnapshotMode.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QQmlEngine>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

// The title becomes the first line of the text, the shape in which previews expect to find and
// drop it. The folder's id is built from its name as written, so "work" and "Work" get two ids.
// One moment fills both date fields, and a larger daysAgo makes an older note.
RawNote rawNote(const QString& id, const QString& title, const QString& text, const QString& folder, int daysAgo)
{
    const QString when = text::isoUTCMillis(QDateTime::currentDateTimeUtc().addDays(-daysAgo));
    return RawNote{id, title, title + "\n" + text, folder, "folder-" + folder, when, when};
}

// Member order matters here: dir comes first because settings and store take their paths from it,
// and screen comes last so that it is destroyed before the store, history and window it was built
// on.
class SearchScreen : public ::testing::Test {
protected:
    SearchScreen() { window.setSearchQuery(QString()); }
    // Writes the notes straight into the store's database, then reloads the store so that its list
    // follows. Nothing is cleared first, so a second call adds to the notes of the first.
    void index(const QList<RawNote>& notes)
    {
        for (const RawNote& n : notes)
            Indexer::indexNote(n, *store.db());
        store.reload();
    }
    // Builds the screen over whatever the store and history hold by then and shows it. Until this
    // is called screen is null, so every test that uses it calls attach() first.
    void attach()
    {
        screen = std::make_unique<SearchModel>(store, history, window);
        screen->shown();
    }
    // Types the query and waits for the search that follows it.
    void search(const QString& q)
    {
        // The spy has to exist before the query changes, or a quick search could finish unseen. A
        // timeout fails the test but only leaves this helper, so callers check ids() themselves.
        QSignalSpy done(screen.get(), &SearchModel::searchFinished);
        screen->setQuery(q);
        ASSERT_TRUE(done.wait(5000));
    }
    // Keeps the order in which the screen lists its results, so one comparison covers both which
    // notes are shown and how they are sorted.
    QStringList ids() const
    {
        QStringList out;
        for (const SearchModel::Result& r : screen->currentResults())
            out.append(r.note.id);
        return out;
    }

    test::TempDir dir;
    Settings settings{dir.file("settings.json")};
    History history{settings, "history.v1"};
    Store store{dir.file("index")};
    WindowState window;
    std::unique_ptr<SearchModel> screen;
};

// A reminders source with a fixed list. It matches the trimmed text as one piece anywhere in a
// title, ignoring case, so "call" finds both "Call the accountant" and "Call Mum".
class FakeReminders : public ReminderSearchSource {
public:
    QList<ReminderResult> items;
    int loads = 0;
    QCoro::Task<> load() override
    {
        // Nothing is awaited, so the count has already gone up when load() returns, and a test can
        // read it straight after shown().
        ++loads;
        co_return;
    }
    // Blank text finds nothing, which keeps the section empty while the query is empty. Once limit
    // results are held, further matches are passed over.
    QList<ReminderResult> search(const QString& text, int limit) override
    {
        QList<ReminderResult> out;
        if (text.trimmed().isEmpty())
            return out;
        for (const ReminderResult& r : items)
            if (r.title.contains(text.trimmed(), Qt::CaseInsensitive) && out.size() < limit)
                out.append(r);
        return out;
    }
};

} // namespace

// A snippet is used when there is one, and the note's body otherwise. In the first case the title
// line goes, then the box and the address, which leaves "pay rent". A snippet that is only part of
// the title, "Bud", is kept whole.
TEST(SearchPreview, SnippetOrBodyLessTheTitleCleanedForOneLine)
{
    Note budget;
    budget.title = "Budget";
    budget.body = "Budget\nrent and food";
    const std::tuple<Note, std::optional<QString>, QString> cases[] = {
        {budget, QString("Budget\n- [ ] pay https://x.y rent"), "pay rent"},
        {budget, std::nullopt, "rent and food"},
        {budget, QString("Budget\nBudget\nrent and food"), "rent and food"},        // a chunk of a body that repeats it
        {budget, QString("Bud"), "Bud"},                                            // shorter than the title
        {budget, QString("- [x] done • item\n* star www.a.b/c"), "done item star"}, // not the title: nothing dropped
    };
    for (const auto& [note, snippet, expected] : cases)
        EXPECT_EQ(SearchModel::preview(note, snippet), expected) << snippet.value_or("(none)").toStdString();
}

TEST(SearchPreview, ABodyThatDoesNotBeginWithTheTitleKeepsItsFirstWords)
{
    // A folder note titled by its file name, whose text begins elsewhere.
    Note vault;
    // The title is 31 characters long. Cutting by length without comparing the text would take
    // "The interface has been translat" off the body.
    vault.title = "Obsidian interface translations";
    vault.body = "The interface has been translated into many languages by the community.";
    EXPECT_EQ(SearchModel::preview(vault, std::nullopt), vault.body);
    // Its chunk begins with the title, as every chunk does: that goes, the text stays.
    EXPECT_EQ(SearchModel::preview(vault, "Obsidian interface translations\n" + vault.body), vault.body);
    // A title longer than the whole body takes nothing from it.
    Note longTitle;
    // The title comes to 165 characters and the body to 33, so the comparison must cope with a
    // body that ends before the title does.
    longTitle.title = QString("Long title ").repeated(15);
    longTitle.body = "Ribbon functions are listed here.";
    EXPECT_EQ(SearchModel::preview(longTitle, std::nullopt), longTitle.body);
}

TEST(SearchPreview, CleaningKeepsWordsAndDropsAddressesBoxesAndBullets)
{
    const std::pair<QString, QString> cases[] = {
        {"- [ ] pay https://x.y rent", "pay rent"},
        {"  one\n\n\ttwo  ", "one two"},
        {"• first\n◦ second\n* third\n- [X] fourth", "first second third fourth"},
        {"see www.example.com/page today", "see today"},
        {"a-b x*y [ ]box", "a-b x*y box"},                                              // signs inside words stay
        {"mailto:x@y.z and ftp://files.host/a", "mailto:x@y.z and ftp://files.host/a"}, // web addresses only
        {"HTTPS://EXAMPLE.COM/A stays", "HTTPS://EXAMPLE.COM/A stays"},                 // in lower case only
        {"xwww.foo.com bar", "x bar"},
        {"[] milk\n-[x] eggs\n- [x] bread\n* [ ]jam", "milk eggs bread jam"},
        {"-milk - milk", "-milk milk"},
        {QString::fromUtf8("one\u00a0two\u3000three\u0085four\u200bfive"),
         QString::fromUtf8("one two three four\u200bfive")},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cleanNoteText(in), out) << in.toStdString();
}

// The card number is 19 characters long. After 190 letters and a space it fills characters 192 to
// 210, so the first 200 hold only "4111 1111" of it. The preview must still lock, which means the
// check cannot run on the cut text alone. After 230 letters the number starts at character 232 and
// no part of it is shown.
TEST(SearchPreview, ASecretInTheShownPartLocksThePreviewEvenWhenCut)
{
    const QString card = "4111 1111 1111 1111";
    struct Case {
        QString preview;
        bool locked;
    } cases[] = {
        {"groceries and a walk", false},
        {"card " + card, true},
        {QString(190, 'x') + " " + card, true},  // crosses the 200th character
        {QString(230, 'x') + " " + card, false}, // wholly past the shown part
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchModel::previewHoldsSecret(c.preview), c.locked) << c.preview.toStdString();
}

// Days are compared, not times: at 15:00 a reminder due at 00:01 the same day is not overdue,
// while one due at 23:59 the day before is. The current time is passed in, so the result does not
// depend on the clock.
TEST(SearchReminders, OverdueMeansBeforeTheStartOfToday)
{
    const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(15, 0));
    EXPECT_TRUE(SearchModel::overdue(QDateTime(QDate(2026, 3, 9), QTime(23, 59)), now));
    EXPECT_FALSE(SearchModel::overdue(QDateTime(QDate(2026, 3, 10), QTime(0, 1)), now));
    EXPECT_FALSE(SearchModel::overdue(QDateTime(QDate(2026, 3, 11), QTime(9, 0)), now));
}

TEST_F(SearchScreen, TheFolderFilterKeepsOnlyHitsOfThatExactFolder)
{
    // Two folders differ only in the case of their first letter, so a filter that ignored case
    // would let n1 through along with n2.
    index({rawNote("n1", "Quarterly report", "Revenue grew in the third quarter.", "work", 3),
           rawNote("n2", "Quarterly planning", "Set the quarterly goals with the team.", "Work", 5),
           rawNote("n3", "Groceries", "Oat milk, eggs, lentils.", "Lists", 1)});
    attach();
    search("quarterly");
    ASSERT_TRUE(ids().contains("n1"));
    ASSERT_TRUE(ids().contains("n2"));
    // Created after the first search has finished, so it counts only searches that a change of
    // folder would start.
    QSignalSpy searches(screen.get(), &SearchModel::searchFinished);
    screen->setFolder("Work");
    // Read without waiting: the filter works at once on the hits already found.
    EXPECT_EQ(ids(), QStringList({"n2"}));
    EXPECT_EQ(screen->results()->count(), 1);
    screen->setFolder("Travel"); // no hit there: "No Matches"
    EXPECT_TRUE(screen->empty());
    EXPECT_EQ(searches.count(), 0); // filtered without a new search
    screen->setFolder("");
    // A lower bound, because a search by meaning may add notes that do not contain the word.
    EXPECT_GE(ids().size(), 2);
    const QStringList folders = screen->folderNames();
    EXPECT_EQ(folders.size(), 3);
    EXPECT_TRUE(folders.contains("Work") && folders.contains("work"));
}

// The folder menu's rows grow with the library, under the model tester; the
// menu's row follows the chosen folder when folders come and go.
TEST_F(SearchScreen, TheFolderMenuListsAllFoldersThenEachFolderAsTheLibraryChanges)
{
    index({rawNote("n1", "Quarterly report", "Revenue grew.", "Work", 3),
           rawNote("n2", "Groceries", "Oat milk.", "Lists", 1)});
    attach();
    RowList& folders = *screen->folders();
    // Fatal mode stops the program as soon as the model's signals and its rows disagree. The
    // tester is attached before the folders change so that it sees the rows being inserted.
    QAbstractItemModelTester tester(&folders, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int title = folders.roleNames().key("title");
    auto titles = [&] {
        QStringList out;
        for (int i = 0; i < folders.rowCount(); ++i)
            out.append(folders.data(folders.index(i), title).toString());
        return out;
    };
    const QStringList before = titles();
    ASSERT_EQ(before.size(), 3);
    EXPECT_EQ(before.front(), "All folders");
    EXPECT_TRUE(before.contains("Work") && before.contains("Lists"));
    EXPECT_EQ(screen->folderRow(), 0);

    // The argument is a row of the menu, where row 0 is "All folders", and not a position in
    // folderNames().
    screen->chooseFolder(int(before.indexOf("Work")));
    EXPECT_EQ(screen->folder(), "Work");
    EXPECT_EQ(screen->folderRow(), before.indexOf("Work"));

    // A folder more, sorted before Work: the rows grow and the menu still shows Work.
    QSignalSpy rowMoved(screen.get(), &SearchModel::folderRowChanged);
    // "Animals" takes row 1 and pushes "Work" down by one. The chosen folder stays the same but
    // its row does not, so folderRowChanged must fire, and just once.
    index({rawNote("n3", "Aardvarks", "Notes on aardvarks.", "Animals", 2)});
    const QStringList after = titles();
    ASSERT_EQ(after.size(), 4);
    EXPECT_EQ(after.value(1), "Animals");
    EXPECT_EQ(after.value(screen->folderRow()), "Work");
    EXPECT_EQ(rowMoved.count(), 1);

    // The chosen folder gone: the menu shows All folders.
    screen->setFolder("Travel");
    EXPECT_EQ(screen->folderRow(), 0);
    screen->chooseFolder(0);
    EXPECT_EQ(screen->folder(), "");
    // The menu has four rows, so row 99 does not exist and must not choose a folder.
    screen->chooseFolder(99);
    EXPECT_EQ(screen->folder(), "");
}

TEST_F(SearchScreen, AnEmptyQueryListsTheMostRecentNotesOfTheFolder)
{
    QList<RawNote> notes;
    // Numbers 0 to 102 give 52 notes in "Even" and 51 in "Odd". The list stops at 100, so without
    // a folder it runs from r0 to r99. "Odd" still shows all 51, including r101, so the folder is
    // applied before the limit; the other way round would leave 50.
    for (int i = 0; i < 103; ++i)
        notes.append(rawNote(QString("r%1").arg(i), QString("Note %1").arg(i), "text", i % 2 ? "Odd" : "Even", i));
    index(notes);
    attach();
    QStringList all = ids();
    ASSERT_EQ(all.size(), 100);
    EXPECT_EQ(all.front(), "r0"); // most recently modified first
    EXPECT_EQ(all.back(), "r99");
    screen->setFolder("Odd");
    all = ids();
    EXPECT_EQ(all.size(), 51);
    EXPECT_EQ(all.front(), "r1");
    const SearchResultList& rows = *screen->results();
    // The body is "Note 1" and then "text", and the preview drops the title line.
    EXPECT_EQ(rows.data(rows.index(0), SearchResultList::PreviewRole).toString(), "text");
    EXPECT_EQ(rows.data(rows.index(0), SearchResultList::FolderRole).toString(), "Odd");
    EXPECT_FALSE(rows.data(rows.index(0), SearchResultList::DateRole).toString().isEmpty());
}

TEST_F(SearchScreen, OnlyTheLastQueryOfQuickTypingSearchesAndBlanksClearAtOnce)
{
    index({rawNote("n1", "Quarterly report", "Revenue grew.", "Work", 3),
           rawNote("n3", "Groceries", "Oat milk, eggs, lentils.", "Lists", 1)});
    attach();
    // Counts what the store publishes, while the second spy counts finished searches. One of each
    // shows that "groceries" was replaced within the delay and never published.
    QSignalSpy published(&store, &Store::hitsChanged);
    QSignalSpy done(screen.get(), &SearchModel::searchFinished);
    screen->setQuery("groceries");
    screen->setQuery("quarterly");
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(done.count(), 1);
    ASSERT_FALSE(ids().isEmpty());
    EXPECT_EQ(ids().front(), "n1");

    // Three spaces ask for nothing, so the hits are dropped without the delay and the recent notes
    // return, n3 at one day old before n1 at three. The field itself is not empty, so the clear
    // button shows and the recent searches stay hidden.
    screen->setQuery("   ");
    EXPECT_FALSE(store.hits().has_value()); // before any wait
    EXPECT_TRUE(screen->showClear());
    EXPECT_FALSE(screen->showRecent());
    EXPECT_EQ(ids(), QStringList({"n3", "n1"}));
}

TEST_F(SearchScreen, RecentSearchesAndWhatIsRecorded)
{
    index({rawNote("n1", "Quarterly report", "Revenue grew.", "Work", 3)});
    // Twelve searches and then a question: the list takes the newest eight searches, 11 down to 4,
    // and passes over the question although it is the newest item.
    for (int i = 0; i < 12; ++i)
        history.add(QString("search %1").arg(i), HistoryItem::Kind::search);
    history.add("a question", HistoryItem::Kind::ask);
    attach();
    const QStringList recent = screen->recentSearches();
    ASSERT_EQ(recent.size(), 8);
    EXPECT_EQ(recent.front(), "search 11");
    EXPECT_EQ(recent.back(), "search 4");
    EXPECT_TRUE(screen->showRecent());

    history.setItems({});
    screen->setQuery("q");
    screen->submit();
    EXPECT_TRUE(history.items().isEmpty()); // one character is not recorded
    screen->setQuery("qu");
    screen->submit();
    ASSERT_EQ(history.items().size(), 1);
    EXPECT_FALSE(screen->showRecent()); // only while the field is empty

    // Opening a note records the query first; with no query nothing.
    screen->setQuery("");
    // The query is empty here, so the history keeps its one item, "qu", while the note is still
    // selected.
    screen->openNote("n1");
    EXPECT_EQ(window.selectedId(), "n1");
    EXPECT_EQ(history.items().size(), 1);
    screen->chooseRecent("revenue");
    EXPECT_EQ(window.searchQuery(), "revenue");
    EXPECT_EQ(history.items().size(), 1); // choosing a chip records nothing
    screen->openNote("n1");
    EXPECT_EQ(history.items().front().text, "revenue");
    const SearchResultList& rows = *screen->results();
    // Starts false, so the test also fails if n1 has no row in the results.
    bool selectedShown = false;
    for (int i = 0; i < rows.count(); ++i)
        if (rows.data(rows.index(i), SearchResultList::IdRole) == "n1")
            selectedShown = rows.data(rows.index(i), SearchResultList::SelectedRole).toBool();
    EXPECT_TRUE(selectedShown);
}

TEST_F(SearchScreen, RemindersFollowEachKeystrokeAndOpenInTheRemindersMode)
{
    FakeReminders reminders;
    ReminderResult due;
    due.id = "r1";
    due.title = "Call the accountant";
    due.due = QDateTime::currentDateTime().addDays(-1);
    due.dayText = "Yesterday";
    due.listName = "Admin";
    due.listColor = QColor("#ff9500");
    // Has no date, list or colour, to show that its row then carries an empty list name and an
    // invalid colour.
    ReminderResult loose;
    loose.id = "r2";
    loose.title = "Call Mum";
    reminders.items = {due, loose};
    attach();
    screen->setReminderSource(&reminders);
    // The first shown(), inside attach(), ran before there was a source, so only this one loads it
    // and the count is 1.
    screen->shown();
    EXPECT_EQ(reminders.loads, 1);
    EXPECT_TRUE(screen->reminders()->rows().isEmpty());
    screen->setQuery("call");
    const QVariantList shown = screen->reminders()->rows(); // at once, without the wait
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].toMap().value("dayText"), "Yesterday");
    EXPECT_TRUE(shown[0].toMap().value("overdue").toBool());
    EXPECT_EQ(shown[1].toMap().value("listName"), "");
    EXPECT_FALSE(shown[1].toMap().value("ringColor").isValid());

    QSignalSpy focus(&window, &WindowState::reminderFocusRequested);
    // Selects a note first, so that the last check shows openReminder() clearing the selection.
    window.selectNote("n1");
    screen->openReminder("r1");
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(focus[0][0].toString(), "r1");
    EXPECT_EQ(window.mode(), Mode::reminders);
    EXPECT_FALSE(window.selected());
}

// Runs only inside the child started below: the demo library synced into a
// fresh index.
TEST(SearchDemoChild, MeaningFindsOtherWordsAndTheScreenDrawsTheResults)
{
    // In an ordinary run of the tests this is skipped; the child started by ChildRun has demo mode
    // on.
    if (!Demo::isOn())
        GTEST_SKIP() << "runs in demo mode only";
    Settings settings(qEnvironmentVariable("KESTRIN_TEST_SETTINGS"));
    History history(settings, "history.demo.v1");
    Store store;
    store.setHasKey(true);
    // Blocks until the sync is over, since everything below reads the finished index.
    QCoro::waitFor(store.sync(true));
    ASSERT_FALSE(store.error()) << store.errorText().toStdString();
    ASSERT_GE(store.notes().size(), 80);

    MainWindowModel window(store, history, settings, {"Kestrin", "--demo"});
    {
        // Works on the window's own state, and the block ends its life before the window's query
        // changes for the picture.
        SearchModel screen(store, history, *window.state());
        QSignalSpy done(&screen, &SearchModel::searchFinished);
        screen.setQuery("insomnia");
        ASSERT_TRUE(done.wait(10000));
        // A note about sleeping badly, found though it never says the word.
        bool found = false;
        for (const SearchModel::Result& r : screen.currentResults().mid(0, 5))
            if (r.note.title == "Sleep experiment") {
                found = true;
                // Guards the point of the test: if the note did contain the word, a plain word
                // search could have found it.
                EXPECT_FALSE((r.note.title + r.note.body).contains("insomnia", Qt::CaseInsensitive));
            }
        EXPECT_TRUE(found);
    }

    // The screen itself, drawn with the results of a query.
    window.setSearchQuery("bread baking");
    QQmlEngine engine;
    QmlSetup::prepareEngine(engine);
    const QString path = QDir(qEnvironmentVariable("KESTRIN_DATA_DIR")).filePath("search.png");
    QVariantMap properties;
    properties.insert("window", QVariant::fromValue(&window));
    QCoro::waitFor(SnapshotMode::render(engine, "SearchView.qml", properties, QSizeF(900, 700), path, 1.5));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The width is the 900 asked for in the size, so the 1.5 passed to render() does not scale the
    // picture.
    EXPECT_EQ(image.width(), 900);
    // Not blank: many colours (text, cards, symbols) across the picture.
    QSet<QRgb> colours;
    // Every third pixel in both directions is enough to count colours and reads about a ninth of
    // the picture. A blank picture would give a single colour.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 40);
    ASSERT_TRUE(store.hits().has_value());
    EXPECT_FALSE(store.hits()->isEmpty());
    // The picture lies in the parent's temporary folder, so a copy is the way to look at it
    // afterwards. QFile::copy does not overwrite, so an older file at that path stays as it is.
    const QString keep = qEnvironmentVariable("KESTRIN_TEST_KEEP_SNAPSHOT");
    if (!keep.isEmpty())
        QFile::copy(path, keep);
}

TEST(SearchDemo, ChildRun)
{
    test::TempDir dir;
    // Starts from the parent's environment, so KESTRIN_TEST_KEEP_SNAPSHOT reaches the child, and
    // then points data, configuration and settings into the temporary folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without this the child's test would skip itself, and a skipped test also exits with 0.
    env.insert("KESTRIN_DEMO", "1");
    env.insert("KESTRIN_DATA_DIR", dir.file("data"));
    env.insert("XDG_CONFIG_HOME", dir.file("config"));
    env.insert("KESTRIN_TEST_SETTINGS", dir.file("settings.json"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The filter matches the suite SearchDemoChild only. This test belongs to SearchDemo, so the
    // child does not start a child of its own.
    const test::ProcessResult r =
        test::runProgram(QCoreApplication::applicationFilePath(),
                         {"--gtest_filter=SearchDemoChild.*", "--gtest_brief=0"}, env, {}, 240000);
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
}
