// Home's lists, saved links, the notes a model may see, and note previews.
#include "text/Graphemes.h"
#include "text/Regex.h"
#include "privacy/AccessPolicy.h"
#include "home/CleanNoteText.h"
#include "home/HomeData.h"
#include "home/NotePreview.h"
#include "support/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Registration happens during static initialisation, so the environment is set up before the first
// test runs. GoogleTest takes ownership of the object and deletes it, so nothing here may. The
// fixture below counts on it, since it writes and removes the file at AccessPolicy::path().
auto* const folders = ::testing::AddGlobalTestEnvironment(new test::IsolatedUserFolders);

// Ages are measured back from this fixed moment, and lists() and links() are given it as the
// present, so a note near the edge of a window doesn't drift out of it as the real clock moves on.
const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

// The age sets both times, so a smaller ageSeconds means a newer note: 40 * 86400 is one last
// changed 40 days before `now`. The title isn't copied into the body; a test that wants it
// repeated there writes it itself.
Note note(const QString& id, const QString& title, const QString& body, qint64 ageSeconds = 3600,
          const QString& folder = "Notes")
{
    Note n;
    n.id = id;
    n.title = title;
    n.body = body;
    n.folder = folder;
    n.created = now.addSecs(-ageSeconds);
    n.modified = now.addSecs(-ageSeconds);
    return n;
}

// Runs with an "access.json" of its own beside the isolated settings.
class HomeDataTest : public ::testing::Test {
protected:
    // A policy left by another test, or by a run that stopped halfway, could decide which notes
    // this one sees. Removing a file that isn't there only returns false, so a missing policy
    // needs no case of its own.
    void SetUp() override { QFile::remove(policyPath()); }
    void TearDown() override { QFile::remove(policyPath()); }
    static QString policyPath() { return AccessPolicy::path(); }
    // A failed ASSERT_TRUE leaves this helper alone, not the test that called it, and needs the
    // void return type. WriteOnly truncates, so a second call replaces the first policy, and the
    // QFile's destructor closes the file, so the bytes are written out by the time the caller goes
    // on.
    static void writePolicy(const QByteArray& bytes)
    {
        // Opening a file for writing creates the file but not its folders.
        QDir().mkpath(QFileInfo(AccessPolicy::path()).path());
        QFile f(policyPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST(ListTitlePattern, ListWordsAndLookAlikes)
{
    // "project_todo" shows that an underscore parts words here, which a plain \b would not do.
    for (const char* title : {"Todo", "To-Dos", "to do", "Tasks", "Packing list", "Weekly plan", "Punch-list",
                              "Groceries", "Shopping", "Checklists", "project_todo"})
        EXPECT_TRUE(HomeData::listTitlePattern().contains(title)) << title;
    // These hold a list word only in part or in another form: "Playlist" has letters before
    // "list", "Taskforce" has letters after "task", and "plans" is refused although "plan" is
    // accepted.
    for (const char* title : {"Weekend plans", "Playlist", "Grocery", "Taskforce"})
        EXPECT_FALSE(HomeData::listTitlePattern().contains(title)) << title;
}

// What Home asks of a title or folder gives the expression's answer: every
// text of up to five pieces of the list words, their look-alikes, cases,
// boundaries (letters, digits, "_", spaces, punctuation, line ends) and a
// letter beyond ASCII.
TEST(ListTitlePattern, TheWordsAreFoundAsTheExpressionFindsThem)
{
    // U+212A, the Kelvin sign, is a letter outside ASCII that case folding turns into "k", so a
    // hand-written comparison and a case-insensitive expression can easily disagree about it. With
    // 25 pieces, the three nested loops below ask about 25 * 25 * 25 = 15,625 texts.
    const QStringList pieces{"to",    "TO",       "do",      "Do",        "s", "task", "plan",  "list", "punch",
                             "check", "shopping", "packing", "groceries", "_", "-",    " ",     ".",    "\n",
                             "\r",    "\t",       "1",       "x",         "Z", "é",    "\u212A"};
    qsizetype asked = 0;
    qsizetype found = 0;
    QString text;
    // The expression is the reference and namesAList() must agree with it. ASSERT_EQ returns from
    // the lambda only, so the loops go on after a mismatch and report later ones too. `found`
    // counts the expression's matches, whatever namesAList() says.
    const auto check = [&] {
        ++asked;
        const bool want = HomeData::listTitlePattern().contains(text);
        found += want ? 1 : 0;
        ASSERT_EQ(HomeData::namesAList(text), want) << text.toStdString();
    };
    // Every text of up to three pieces, then a sample of longer ones.
    for (const QString& a : pieces)
        for (const QString& b : pieces)
            for (const QString& c : pieces) {
                text = a + b + c;
                check();
            }
    // The fixed seed and the defined wrap-around of unsigned arithmetic give the same texts on
    // every run and platform, so a failure can be repeated.
    std::uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 40000; ++i) {
        text.clear();
        for (std::uint32_t n = 4 + next() % 2; n > 0; --n)
            text += pieces[qsizetype(next() >> 8) % pieces.size()];
        check();
    }
    // Two functions that both say no agree as well, so agreement proves little unless enough texts
    // match. Of 15,625 + 40,000 = 55,625 texts, more than 2,781 must.
    EXPECT_GT(found, asked / 20) << "the corpus holds matches";
    for (const char* title : {"Todo", "To-Dos", "to do", "Tasks", "Packing list", "Weekly plan", "Punch-list",
                              "Groceries", "Shopping", "Checklists", "project_todo"})
        EXPECT_TRUE(HomeData::namesAList(title)) << title;
    for (const char* title : {"Weekend plans", "Playlist", "Grocery", "Taskforce", ""})
        EXPECT_FALSE(HomeData::namesAList(title)) << title;
}

TEST(ListItem, MarkersAndRefusals)
{
    // One marker and then one box come off, so "- [ ] milk" loses both while "- - milk" keeps its
    // second dash. What is left needs two graphemes: "ab" passes, but "e" with a combining accent
    // is two code points and one grapheme, so it is refused. "Http call" stays because the address
    // check minds case, and "2024 plans" stays because its digits aren't followed by "." or ")".
    const struct {
        const char* line;
        std::optional<QString> item;
    } cases[] = {
        {"- [ ] milk", "milk"},
        {"[x] done", "done"},
        {"12) eggs", "eggs"},
        {"-milk", "milk"},
        {"  * [X] eggs", "eggs"},
        {"- - milk", "- milk"},
        {"2024 plans", "2024 plans"},
        {"x", std::nullopt},
        {"http://a.b", std::nullopt},
        {"www.a.com", std::nullopt},
        {"Http call", "Http call"},
        {"\t☐ bread \t", "bread"},
        {"3. soap", "soap"},
        {"   ", std::nullopt},
        {"\xD9\xA3. soap", "soap"},
        {"e\xCC\x81", std::nullopt},
        {"ab", "ab"},
        {"\xE2\x96\xAA item", "item"},
        {"[y] thing", "[y] thing"},
        {"[] ", std::nullopt},
        {"-\xC2\xA0milk", "milk"},
        {"\xE2\x9C\x93 sent", "sent"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeData::listItem(QString::fromUtf8(c.line)), c.item) << c.line;
}

// The item a line gives as the expressions for a marker and a box read it.
std::optional<QString> itemByExpressions(const QString& line)
{
    // The marker's \s* takes the space after it, which lets the box expression, anchored at the
    // start, match next: "* [X] eggs" becomes "[X] eggs" and then "eggs". A box is also one of the
    // markers, so "[x] done" is already "done" after the first step. Both are static because the
    // comparison below calls this for hundreds of thousands of lines.
    static const text::Regex marker(QStringLiteral(R"(^([-•*◦▪]|\[[ xX]?\]|☐|☑|✓|✔|\d+[.)])\s*)"));
    static const text::Regex box(QStringLiteral(R"(^\[[ xX]?\]\s*)"));
    qsizetype from = 0;
    qsizetype to = line.size();
    // Only spaces and tabs are trimmed. A no-break space at the start stays and keeps the anchored
    // marker from matching, though \s* does take one that follows a marker.
    while (from < to && (line[from] == u' ' || line[from] == u'\t'))
        ++from;
    while (to > from && (line[to - 1] == u' ' || line[to - 1] == u'\t'))
        --to;
    QString rest = line.mid(from, to - from);
    if (const auto m = marker.find(rest))
        rest.remove(0, m->end);
    if (const auto m = box.find(rest))
        rest.remove(0, m->end);
    if (text::graphemeCount(rest) < 2 || rest.startsWith(QLatin1String("http"))
        || rest.startsWith(QLatin1String("www.")))
        return std::nullopt;
    return rest;
}

// Every line of up to four characters drawn from the markers' own and
// their neighbours (digits of three scripts, one outside the BMP, a lone
// surrogate, every kind of space the markers are followed by) gives the
// item the expressions give.
TEST(ListItem, IsWhatTheMarkerAndBoxExpressionsLeave)
{
    // Sizes here are in UTF-16 units: "𝟎" takes two, and the lone 0xD835 is the first half of that
    // same pair, so a reader that steps by units must tell a digit from a broken one.
    const QList<QString> alphabet{
        "-", "*",  "•",      "◦",      "▪",      "☐", "☑", "✓", "✔", "[", "]",
        " ", "\t", "x",      "X",      "y",      "1", "0", "٣", "߃", "𝟎", QString(QChar(0xD835)),
        ".", ")",  "\u00A0", "\u2003", "\u3000", "a", "h"};
    std::vector<QString> lines{QString()};
    // Each round extends the lines of the round before, and the size test passes over those too
    // short to be among them. `shorter` is fixed first because the vector grows inside the loop,
    // and indices are used because growth would invalidate iterators. A line holding "𝟎" measures
    // longer than its count of characters, so it may be extended again in a later round; the
    // duplicates only repeat a check.
    for (int length = 1; length <= 4; ++length) {
        const std::size_t shorter = lines.size();
        for (std::size_t i = 0; i < shorter; ++i)
            if (lines[i].size() >= length - 1)
                for (const QString& c : alphabet)
                    lines.push_back(lines[i] + c);
    }
    // The && counts a line only when the answers differ, and prints it only while the count is at
    // most five. A broken rule could fail for thousands of lines, and the total below still tells
    // how many.
    int differing = 0;
    for (const QString& line : lines)
        if (HomeData::listItem(line) != itemByExpressions(line) && ++differing <= 5)
            ADD_FAILURE() << "line \"" << line.toStdString() << "\"";
    EXPECT_EQ(differing, 0) << "of " << lines.size() << " lines";
}

TEST(ListItems, DropTheRepeatedTitleAndAddresses)
{
    // The first line repeats the title and goes, the address and the blank line are refused as
    // items, and U+2028 splits "eggs" from the address although no newline stands between them.
    const Note n = note("a", "Groceries", "Groceries\n- milk\r\n- eggs\u2028https://shop.example.com\n\n- bread");
    EXPECT_EQ(HomeData::listItems(n), (QStringList{"milk", "eggs", "bread"}));
    // Every line break splits, a CR LF being one.
    const Note breaks = note("b", "Title", "Title\x0B- a1\x0C- b2\u0085- c3\u2029- d4\r\r\n- e5\r");
    EXPECT_EQ(HomeData::listItems(breaks), (QStringList{"a1", "b2", "c3", "d4", "e5"}));
    // Each break at every place of a long line: lines are read many
    // characters at a time, and a break anywhere among them ends one.
    for (const char16_t brk : {u'\n', u'\r', u'\v', u'\f', char16_t(0x85), char16_t(0x2028), char16_t(0x2029)})
        for (qsizetype at = 0; at < 20; ++at) {
            // The title "T" comes off the front of the body with no break after it, so "Tzz" gives
            // "zz". The a's and b's add up to 19, which keeps the body at 25 units while the break
            // moves from index 3 to 22. The "zz" and "yy" keep both items at two characters or
            // more when `at` is 0 or 19.
            const QString first = QString(at, u'a') + QStringLiteral("zz");
            const QString body =
                QStringLiteral("T") + first + QChar(brk) + QString(19 - at, u'b') + QStringLiteral("yy");
            EXPECT_EQ(HomeData::listItems(note("c", "T", body)),
                      (QStringList{first, QString(19 - at, u'b') + QStringLiteral("yy")}))
                << int(brk) << " at " << at;
        }
}

// A list written among headings, paragraphs and a table (as a vault note's
// text reads) lists its tasks and bullets; a note of bare lines lists each.
TEST(ListItems, MarkedItemsAreTheListWhereTheNoteHasThem)
{
    // In the first case the table row "1\tAlfama\tyes" is no numbered item, because a tab rather
    // than "." or ")" follows the digit. Once marked lines make the list, the prose, headings and
    // code around them are left out.
    const struct {
        const char* what;
        const char* body;
        const char* items;
    } cases[] = {
        {"a plan with a table and tasks",
         "Trip plan\nFour days in Lisbon in May.\nDay one\nDay\tPlace\tBooked\n1\tAlfama\tyes\nBook early\n"
         "- [x] Flights\n- [ ] Hotel in Baixa\n- [ ] Tram passes\ndef budget(days):\n    return days * 120",
         "Flights / Hotel in Baixa / Tram passes"},
        {"bullets and numbers under headings", "Trip plan\nClothes\n* socks\n• shirts\nPapers\n1. passport\n2) tickets",
         "socks / shirts / passport / tickets"},
        {"bare lines, as a checklist's text reads", "Trip plan\nsocks\nshirts\npassport", "socks / shirts / passport"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeData::listItems(note("a", "Trip plan", QString::fromUtf8(c.body))).join(" / ").toStdString(),
                  c.items)
            << c.what;
}

TEST_F(HomeDataTest, ListsNamedBeforeDetectedWithinTheWindow)
{
    const QString three = "- milk\n- eggs\n- bread";
    const QString five = "apples\npears\nplums\ngrapes\nfigs";
    // Most of these sit at a limit. A title or folder that names a list needs three items, so
    // "named-two-items" falls out; without such a name five are needed, so "four-lines" does too.
    // "too-old" is exactly 45 days old and already outside the window, while 40 days is inside.
    // "long-mean" has five items, but at 41 characters each they read as prose.
    QList<Note> notes{
        note("named-old", "Shopping", three, 40 * 86400),
        note("named-two-items", "Todo", "- a1\n- b2", 100),
        note("folder-named", "Weekend", three, 200, "Packing"),
        note("detected-new", "Fruit", five, 10),
        note("detected-older", "Fruit 2", five, 20),
        note("four-lines", "Misc", "apples\npears\nplums\ngrapes", 5),
        note("too-old", "Tasks", three, 45 * 86400),
        note("long-mean", "Prose", QStringList(5, QString(41, u'y')).join('\n'), 30),
    };
    // Named lists come first, newest first among themselves, so one 40 days old still goes ahead
    // of a detected one ten seconds old. The limit of 3 cuts after that ordering; with 8, only
    // "detected-older" is added.
    const QList<HomeData::ListNote> got = HomeData::lists(notes, now, 3);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].note.id, "folder-named");
    EXPECT_EQ(got[1].note.id, "named-old");
    EXPECT_EQ(got[2].note.id, "detected-new");
    EXPECT_EQ(got[1].items, (QStringList{"milk", "eggs", "bread"}));
    EXPECT_EQ(HomeData::lists(notes, now, 8).size(), 4);
}

TEST_F(HomeDataTest, ListsShareAndItemBounds)
{
    QStringList mixed;
    for (int i = 0; i < 10; ++i)
        mixed.append(i < 5 ? QString(71, u'z') : QString("item %1").arg(i));
    QStringList many;
    for (int i = 0; i < 81; ++i)
        many.append(QString("item %1").arg(i));
    const QList<Note> notes{note("half-long", "Todo", mixed.join('\n')), note("81", "Todo", many.join('\n'))};
    EXPECT_TRUE(HomeData::lists(notes, now, 3).isEmpty());
}

// The shapes given decide which notes may be lists; the items of those
// listed are read from their bodies and must still make a list.
TEST_F(HomeDataTest, ListsGoByTheShapesGivenAndCheckTheItemsOfThoseListed)
{
    const QList<Note> notes{note("shopping", "Shopping", "- milk\n- eggs\n- bread", 10),
                            note("prose", "Thoughts", "One paragraph about the week, and nothing else.", 5)};
    // A shape source gets a list of notes and must return one shape for each, in the same order.
    // The inner lambda captures `shape` by value because it outlives the call that made it.
    const auto every = [](HomeData::ListShape shape) {
        return [shape](const QList<Note>& some) { return QList<HomeData::ListShape>(some.size(), shape); };
    };
    // Both said to be lists: the paragraph's one item doesn't make one.
    QList<HomeData::ListNote> got = HomeData::lists(notes, now, 3, HomeData::aiVisibleNotes, every({5, 5, 20}));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].note.id, "shopping");
    EXPECT_EQ(got[0].items, (QStringList{"milk", "eggs", "bread"}));
    // Neither: nothing is listed.
    EXPECT_TRUE(HomeData::lists(notes, now, 3, HomeData::aiVisibleNotes, every({0, 0, 0})).isEmpty());
    // The shapes from the bodies list as the default does.
    EXPECT_EQ(HomeData::shapesFromBodies(notes), (QList<HomeData::ListShape>{{3, 3, 13}, {1, 0, 0}}));
    EXPECT_EQ(HomeData::lists(notes, now, 3, HomeData::aiVisibleNotes, HomeData::shapesFromBodies), got);
}

// Only the notes said to maybe hold a link have their bodies looked at.
TEST_F(HomeDataTest, SavedLinksComeFromTheNotesSaidToMayHoldOne)
{
    const QList<Note> notes{note("a", "A", "https://example.org/one", 10),
                            note("b", "B", "https://example.com/two", 20)};
    // The flags match the notes by position, as the shapes do. Note "a" does hold an address, so
    // its absence from the second result shows that the flag alone kept its body from being
    // searched.
    const auto only = [](const QString& id) {
        return [id](const QList<Note>& some) {
            QList<bool> out;
            for (const Note& n : some)
                out.append(n.id == id);
            return out;
        };
    };
    const auto urls = [](const QList<HomeData::SavedLink>& links) {
        QStringList out;
        for (const HomeData::SavedLink& l : links)
            out.append(l.url.toString());
        return out;
    };
    EXPECT_EQ(urls(HomeData::links(notes, {}, now, 5)),
              (QStringList{"https://example.org/one", "https://example.com/two"}));
    EXPECT_EQ(urls(HomeData::links(notes, {}, now, 5, HomeData::aiVisibleNotes, only("b"))),
              (QStringList{"https://example.com/two"}));
    EXPECT_EQ(HomeData::mayHoldLinksFromBodies(notes + QList<Note>{note("c", "C", "no address here", 5)}),
              (QList<bool>{true, true, false}));
}

TEST_F(HomeDataTest, SavedLinksOnlyPublicOnePerSite)
{
    // Host names are compared without regard to case: "Printer.LOCAL" and "wiki.corp.Internal"
    // count as local names just as "localhost" does.
    const Note local = note("local", "Local",
                            "http://127.0.0.1/x http://localhost:8080/ http://10.1.2.3/ http://192.168.0.5/ "
                            "http://Printer.LOCAL/ http://wiki.corp.Internal/",
                            30);
    const Note ranges = note("ranges", "Ranges",
                             "http://169.254.1.1/ http://172.16.0.1/ http://172.31.255.1/ "
                             "http://0.0.0.0/ http://172.32.0.1/ http://11.0.0.1/",
                             20);
    const Note sites = note("sites", "Sites", "https://example.com/a https://www.example.com/b", 10);
    const QList<HomeData::SavedLink> got = HomeData::links({local, ranges, sites}, {}, now, 5);
    QStringList hosts;
    for (const HomeData::SavedLink& l : got)
        hosts.append(l.url.host() + "@" + l.note.id);
    // The links follow the age of their notes, not the order passed in: "sites" came last but is
    // the newest. Within one note they keep the order of the text.
    EXPECT_EQ(hosts, (QStringList{"example.com@sites", "172.32.0.1@ranges", "11.0.0.1@ranges"}));
}

TEST_F(HomeDataTest, SavedLinksWindowExcludeAndSecrets)
{
    const Note old = note("old", "Old", "https://old.example.com/", 90 * 86400);
    const Note recent = note("new", "New", "https://a.example.com/x https://a.example.com/y https://b.example.com/", 5);
    EXPECT_TRUE(HomeData::links({old}, {}, now, 5).isEmpty());
    // Exclusion goes by address, not by site: with /x taken out, /y stands for a.example.com.
    // Without it, /x would fill that site's one place.
    const QList<HomeData::SavedLink> got = HomeData::links({recent}, {"https://a.example.com/x"}, now, 5);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].url.toString(), "https://a.example.com/y");
    EXPECT_EQ(got[1].url.toString(), "https://b.example.com/");
    EXPECT_EQ(HomeData::links({recent}, {}, now, 1).size(), 1);
}

TEST_F(HomeDataTest, AiVisibleNotesFolderRuleAndSecretRule)
{
    writePolicy(R"({"excludeFolders":["Private"],"allowWrite":false,"redactSecrets":false})");
    // Folder names match whole and without regard to case, so "PRIVATE" is hidden and "Private
    // stuff" is not. The account number hides its note even with redactSecrets off, while a card
    // number in the title alone hides nothing.
    const QList<Note> notes{
        note("hidden", "A", "plain text", 1, "PRIVATE"),
        note("prefix", "B", "plain text", 1, "Private stuff"),
        note("iban", "C", "pay to DE89 3704 0044 0532 0130 00 please", 1, "Notes"),
        note("title-card", "4111 1111 1111 1111", "nothing here", 1, "Notes"),
    };
    QStringList ids;
    for (const Note& n : HomeData::aiVisibleNotes(notes))
        ids.append(n.id);
    EXPECT_EQ(ids, (QStringList{"prefix", "title-card"}));
    // A policy that can't be read as written hides every folder, never none.
    writePolicy("not json");
    // The policy was replaced after the first call, so this holds only if the file is looked at
    // again and no earlier answer is kept.
    EXPECT_TRUE(HomeData::aiVisibleNotes(notes).isEmpty());
    EXPECT_TRUE(HomeData::aiVisibleNotes({}).isEmpty());
}

TEST(NotePreview, TitleLettersAndLinks)
{
    EXPECT_EQ(notePreview(note("a", "Trip", "Trip\nPack the bags")), "Pack the bags");
    EXPECT_EQ(notePreview(note("a", "L", "L\nhttps://www.example.com/x https://docs.qt.io/y two words")),
              "Links: example.com, docs.qt.io");
    EXPECT_EQ(notePreview(note("a", "S", "S\n- short")), "short");
    EXPECT_EQ(notePreview(note("a", "", "")), "");
    // A longer text ends with an ellipsis, between words where one is near.
    const QString long_ = QString("é").repeated(300);
    EXPECT_EQ(notePreview(note("a", "", long_)), QString("é").repeated(220) + "…");
    const QString words = QString("word, ").repeated(60);
    const QString cut = notePreview(note("a", "", words));
    EXPECT_TRUE(cut.endsWith("word…")) << cut.toStdString();
    EXPECT_LE(cut.size(), 221);
    EXPECT_EQ(notePreview(note("a", "", QString("a").repeated(220))), QString("a").repeated(220))
        << "fits: no ellipsis";
}

// A long body's preview comes from its head; it must read as the preview of
// the whole body cleaned, wherever a box, a marker or an address falls near
// the end of that head.
TEST(NotePreview, TagsWrittenIntoANoteReadAsTheirWords)
{
    // A tag leaves a space where it stood, which is why "charger ." has one before its full stop.
    // Comments go even across a line break. In the last case "<" before a space, the unknown <T>
    // and the unclosed "<em" all stay as text.
    const std::pair<QString, QString> cases[] = {
        {"Leave on Tuesday<br>and pack light. <span style=\"color:red\">Don't forget the charger</span>.",
         "Leave on Tuesday and pack light. Don't forget the charger ."},
        {"<details>\n<summary>Documents</summary>\n- Passport\n</details>", "Documents Passport"},
        {"Keys: <kbd>Ctrl</kbd> <!-- hidden\nover lines --> done", "Keys: Ctrl done"},
        {"if a < b && c > d then <T> or <em", "if a < b && c > d then <T> or <em"},
    };
    for (const auto& [body, shown] : cases)
        EXPECT_EQ(cleanNoteText(body), shown) << body.toStdString();
    EXPECT_EQ(notePreview(note("a", "Trip", "Trip\n<div align=\"center\">Pack the bags</div>")), "Pack the bags");
}

TEST(NotePreview, LongBodiesShowWhatCleaningTheWholeWouldShow)
{
    // This is the plain way to the answer: clean everything, then cut. For "word, " repeated, 220
    // characters end in "word"; the last space is at 215, within the final 30, so the cut moves
    // there, the comma is dropped and "…" follows "word". In a run of 220 letters lastIndexOf()
    // gives -1, so the cut stays at 220.
    const auto ofTheWhole = [](const QString& body) {
        const QString cleaned = cleanNoteText(body);
        QString cut = text::graphemePrefix(cleaned, 220);
        if (cut.size() < cleaned.size()) {
            const qsizetype space = cut.lastIndexOf(u' ');
            if (space >= cut.size() - 30 && space > 0)
                cut.truncate(space);
            while (!cut.isEmpty() && (cut.back().isSpace() || cut.back().isPunct()))
                cut.chop(1);
            cut += QChar(0x2026);
        }
        return cut;
    };
    // The addresses clean away to nothing, so the preview's end lies near the head's.
    const QString links = QStringLiteral("https://example.org/page ").repeated(11);
    // The addresses take 11 * 25 = 275 characters and `words` holds 312, more than the largest n,
    // so left(n) really gives n. The fragment thus starts between 445 and 545 in the raw body, but
    // near 220 once the addresses are gone.
    const QString words = QStringLiteral("the quick brown fox jumps ").repeated(12);
    const QString tail = QStringLiteral(" and then some more words follow here").repeated(40);
    // Several of these change meaning when cut inside: "- [ ]" cut early leaves "- [", which is no
    // box, and the accented "e" is three units but one grapheme. "-\n[x] done" puts its box at the
    // start of a line of its own.
    const QString fragments[] = {
        "- [ ] call the plumber",
        "-\n[x] done",
        "* [ ]jam",
        "\u2022\tbullet",
        "[ ] box",
        "- [",
        "https://x.org/a/b c",
        "www.example.com/p",
        "e\u0301\u0301 marks",
        QString::fromUtf8("\u00a0[x]\u3000after"),
    };
    for (const QString& fragment : fragments) {
        for (qsizetype n = 170; n <= 270; ++n) {
            const QString body = links + words.left(n) + fragment + tail;
            ASSERT_EQ(notePreview(note("a", "", body)), ofTheWhole(body)) << n << " " << fragment.toStdString();
        }
    }
    // A head with too few words to fill a preview: the whole is cleaned.
    const QString boxes = QStringLiteral("- [ ] ").repeated(120) + tail;
    EXPECT_EQ(notePreview(note("a", "", boxes)), ofTheWhole(boxes));
    const QString oneLongWord = QString(700, u'x') + tail;
    EXPECT_EQ(notePreview(note("a", "", oneLongWord)), ofTheWhole(oneLongWord));
}

} // namespace
} // namespace kestrin
