// The built-in help's topics and pages: the sidebar's order and raw values,
// the shape of each page (which blocks, where its buttons sit), the search
// text each topic is found by, the help search, and texts that name what this
// build does on Linux.
#include "base/Shared.h"
#include "help/HelpCenter.h"
#include "help/HelpTopic.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrin;

namespace {

using Kind = HelpBlock::Kind;

// Joins one word per block in page order, so a page's whole shape compares as a single string. A
// word's place, counted from zero, is that block's index in HelpTopics::blocks.
QString kinds(HelpTopic t)
{
    QStringList out;
    for (const HelpBlock& b : HelpTopics::blocks(t))
        out.append(HelpBlock::kindName(b.kind));
    return out.join(u' ');
}

// Turning topics into their names lets one list comparison check which topics came back, how many
// and in what order, and a failure prints readable names.
QStringList rawValues(const QList<HelpTopic>& topics)
{
    QStringList out;
    for (HelpTopic t : topics)
        out.append(HelpTopics::rawValue(t));
    return out;
}

// Every text a person reads on a page.
QStringList textsOf(HelpTopic t)
{
    // The title is not a block, so it goes in first. A block's action is not among the texts
    // gathered here.
    QStringList out{HelpTopics::title(t)};
    for (const HelpBlock& b : HelpTopics::blocks(t)) {
        out.append(b.text);
        out += b.items;
        // A row gives two texts, both halves of its pair, added one after the other.
        for (const HelpBlock::Row& r : b.rows)
            out << r.first << r.second;
    }
    return out;
}

} // namespace

TEST(HelpTopics, ThirteenInSidebarOrderFoundByTheirRawValueOnly)
{
    const QStringList expected{"start",  "ask",     "discover",    "search",    "reminders",       "capture", "links",
                               "agents", "privacy", "permissions", "shortcuts", "troubleshooting", "about"};
    // A new topic has to be added to the expected list at its sidebar place, not just at the end.
    EXPECT_EQ(rawValues(HelpTopics::all()), expected);
    // The round trip also proves that no two topics share a raw value, since the second of them
    // would come back as the first.
    for (HelpTopic t : HelpTopics::all())
        EXPECT_EQ(HelpTopics::fromRawValue(HelpTopics::rawValue(t)), t);
    EXPECT_EQ(HelpTopics::fromRawValue("shortcuts"), HelpTopic::shortcuts);
    EXPECT_EQ(HelpTopics::title(HelpTopic::shortcuts), "Keyboard shortcuts");
    EXPECT_EQ(HelpTopics::icon(HelpTopic::shortcuts), "keyboard");
    // The lookup is exact: the empty string, a capital, a leading blank, the icon's name and the
    // page's title each find nothing.
    for (const char* other : {"", "Shortcuts", " shortcuts", "keyboard", "Keyboard shortcuts"})
        EXPECT_FALSE(HelpTopics::fromRawValue(other)) << other;
    EXPECT_EQ(HelpTopics::title(HelpTopic::agents), "Connect Claude Code, Codex & other AI tools");
}

TEST(HelpTopics, EachPageHasItsBlocksAndButtonsInPlace)
{
    struct Page {
        HelpTopic topic;
        const char* kinds;
    };
    // The strings use the words of HelpBlock::kindName. The loop below runs over this table and
    // not over HelpTopics::all(), so a new topic is checked here only once it has its own entry.
    const Page pages[] = {
        {HelpTopic::start, "p h steps h bullets action action"},
        {HelpTopic::ask, "p h bullets h p h bullets"},
        {HelpTopic::discover, "p p h p bullets"},
        {HelpTopic::search, "p bullets"},
        {HelpTopic::reminders, "p bullets"},
        {HelpTopic::capture, "p h table p note"},
        {HelpTopic::links, "p bullets"},
        {HelpTopic::agents, "p action action note h bullets h steps action h bullets h p action"},
        {HelpTopic::privacy, "bullets"},
        {HelpTopic::permissions, "p p p action note"},
        {HelpTopic::shortcuts, "table"},
        {HelpTopic::troubleshooting, "h p h p action h p h p h p"},
        {HelpTopic::about, "p action h p"},
    };
    for (const Page& page : pages)
        EXPECT_EQ(kinds(page.topic), page.kinds) << HelpTopics::rawValue(page.topic).toStdString();

    // The shape strings say only that a block is an action; these checks say which one. Indexes
    // count from zero: in agents, "p action action note h bullets h steps action" puts the ninth
    // block at 8. Inserting a block earlier on a page shifts every later index here and in the
    // length checks below.
    auto actionAt = [](HelpTopic t, int i) { return HelpTopics::blocks(t).at(i).action; };
    using A = HelpAction::Kind;
    EXPECT_EQ(actionAt(HelpTopic::start, 5), HelpAction::of(A::tour));
    EXPECT_EQ(actionAt(HelpTopic::start, 6), HelpAction::of(A::permissions));
    EXPECT_EQ(actionAt(HelpTopic::agents, 1), HelpAction::connect(Agent::claudeCode));
    EXPECT_EQ(actionAt(HelpTopic::agents, 2), HelpAction::connect(Agent::codex));
    EXPECT_EQ(actionAt(HelpTopic::agents, 8), HelpAction::of(A::copyPrompt));
    EXPECT_EQ(actionAt(HelpTopic::agents, 13), HelpAction::of(A::agentsSettings));
    EXPECT_EQ(actionAt(HelpTopic::permissions, 3), HelpAction::of(A::permissions));
    EXPECT_EQ(actionAt(HelpTopic::troubleshooting, 4), HelpAction::of(A::captureLog));
    EXPECT_EQ(actionAt(HelpTopic::about, 1), HelpAction::of(A::checkUpdates));

    // The lists' lengths: three setup steps, six reminder tips and privacy
    // points, seventeen shortcuts.
    EXPECT_EQ(HelpTopics::blocks(HelpTopic::start).at(2).items.size(), 3);
    EXPECT_EQ(HelpTopics::blocks(HelpTopic::start).at(4).items.size(), 4);
    EXPECT_EQ(HelpTopics::blocks(HelpTopic::reminders).at(1).items.size(), 6);
    EXPECT_EQ(HelpTopics::blocks(HelpTopic::privacy).at(0).items.size(), 6);
    // A table keeps its content in rows, while bullets and steps keep theirs in items, so the
    // length is read from a different field here and for shortcuts.
    EXPECT_EQ(HelpTopics::blocks(HelpTopic::capture).at(2).rows.size(), 6);
    EXPECT_EQ(HelpTopics::blocks(HelpTopic::shortcuts).at(0).rows.size(), 17);
    EXPECT_EQ(HelpTopics::blocks(HelpTopic::agents).at(7).items.size(), 3);
}

TEST(HelpTopics, SearchTextIsTheTitleAndEveryBlockInLowerCase)
{
    const QString shortcuts = HelpTopics::searchText(HelpTopic::shortcuts);
    EXPECT_EQ(shortcuts, shortcuts.toLower());
    // Exactly one blank stands between the title and the first key, so the table puts no empty
    // part ahead of its rows.
    EXPECT_TRUE(shortcuts.startsWith("keyboard shortcuts ctrl+alt+super+n capture what you're looking at"))
        << shortcuts.toStdString();
    // The last row: its key, one blank, its description.
    EXPECT_TRUE(shortcuts.endsWith(" ctrl+? this help")) << shortcuts.toStdString();

    // The two buttons at the end of "start" add empty parts, each still with its blank.
    const QString start = HelpTopics::searchText(HelpTopic::start);
    EXPECT_TRUE(start.endsWith(QStringLiteral("design”  "))) << start.toStdString();

    // A page's block texts and the title, joined by single blanks.
    EXPECT_EQ(HelpTopics::searchText(HelpTopic::search),
              (HelpTopics::title(HelpTopic::search) + ' ' + HelpTopics::blocks(HelpTopic::search)[0].text + ' '
               + HelpTopics::blocks(HelpTopic::search)[1].items.join(' '))
                  .toLower());
}

TEST(HelpTopics, TheAboutPageNamesTheVersionOrOneTwoThree)
{
    const QString tail = ". Kestrin updates itself: it checks once a day and installs updates signed by its "
                         "developer, Ostrand LLC.";
    // An empty version falls back to 1.2.3, while any other is put into the sentence as given.
    EXPECT_EQ(HelpTopics::aboutParagraph(""), "Version 1.2.3" + tail);
    EXPECT_EQ(HelpTopics::aboutParagraph("2.4.0"), "Version 2.4.0" + tail);
    // Both sides use the running program's own version, so this holds whatever number the build
    // carries.
    EXPECT_EQ(HelpTopics::blocks(HelpTopic::about).front().text,
              HelpTopics::aboutParagraph(HelpTopics::applicationVersion()));
    // Checked apart, because an empty version would turn into 1.2.3 on both sides above and still
    // compare equal.
    EXPECT_FALSE(HelpTopics::applicationVersion().isEmpty());
}

TEST(HelpSearch, TrimsSpacesAndTabsIgnoresCaseAndMatchesInsideWords)
{
    const QStringList all = rawValues(HelpTopics::all());
    struct Case {
        const char* query;
        QStringList topics; // empty with `everything` false: none
        // Tells a blank query, which finds every topic, from one that finds none; both leave the
        // topics list empty.
        bool everything = false;
    };
    // The expected lists depend on the wording of all pages: "ortcut" must find shortcuts alone,
    // so using that word on another page changes three cases. "capture log" is found in the
    // troubleshooting page's text, but the longer button label "reveal the capture log" finds
    // nothing.
    const Case cases[] = {
        {"", {}, true},
        {"   ", {}, true},
        {" \t ", {}, true},
        {"ortcut", {"shortcuts"}},      // part of a longer word
        {"ORTCUT", {"shortcuts"}},      // capitals find the same
        {"\t Ortcut  ", {"shortcuts"}}, // spaces and tabs at either end go
        {"plan my week", {"reminders"}},
        {"capture log", {"troubleshooting"}},
        {"zzzz no such words", {}},
        // Button labels and the agents row's own label are not searched.
        {"reveal the capture log", {}},
        {"claude code, codex & ai tools", {}},
        {"connect claude code, codex & other ai tools", {"agents"}},
    };
    for (const Case& c : cases) {
        // Names the query in a failure message, since all cases share one check.
        SCOPED_TRACE(c.query);
        EXPECT_EQ(rawValues(HelpTopics::matching(c.query)), c.everything ? all : c.topics);
    }
    // A line break inside is not trimmed away: only spaces and tabs are.
    EXPECT_TRUE(HelpTopics::matching("\nortcut").isEmpty());
    // Several topics come in sidebar order.
    const QStringList settings = rawValues(HelpTopics::matching("settings → agents"));
    // The four come in the order of HelpTopics::all(), with the topics that do not match left out.
    EXPECT_EQ(settings, (QStringList{"agents", "privacy", "troubleshooting", "about"}));
}

TEST(HelpTopics, EveryPageSpeaksOfThisComputerNotAMac)
{
    // The word boundaries let "machine" and "pathfinder" pass while "Mac" and "Finder" fail.
    // "macOS" needs its own entry, because no boundary follows its "Mac". Case is ignored, so
    // "menu bar" fails too.
    static const QRegularExpression mac(
        QStringLiteral(
            R"(\bMacs?\b|macOS|System Settings|\bFinder\b|Apple|iPhone|iCloud|Screen Recording|Menu bar|[⌃⌥⌘⇧])"),
        QRegularExpression::CaseInsensitiveOption);
    for (HelpTopic t : HelpTopics::all())
        for (const QString& text : textsOf(t))
            EXPECT_FALSE(mac.match(text).hasMatch()) << text.toStdString();
    // The example prompt is checked on its own, as textsOf gathers only titles and block texts.
    EXPECT_FALSE(mac.match(HelpTopics::examplePrompt()).hasMatch());
}

TEST(HelpCenter, StartsAtStartAndIgnoresUnknownTopics)
{
    HelpCenter centre;
    // Makes this local object the one that HelpCenter::shared() returns. It is declared after the
    // centre, so it is destroyed first, while the centre still exists.
    ScopedShared<HelpCenter> guard(centre);
    EXPECT_EQ(HelpCenter::shared().topic(), HelpTopic::start);
    int changed = 0;
    QObject::connect(&centre, &HelpCenter::topicChanged, [&] { ++changed; });
    HelpCenter::shared().setTopicName("agents");
    EXPECT_EQ(centre.topic(), HelpTopic::agents);
    // An unknown name leaves the topic as it was, with no signal and no return to start.
    HelpCenter::shared().setTopicName("nonsense");
    HelpCenter::shared().setTopic(HelpTopic::agents);
    EXPECT_EQ(centre.topicName(), "agents");
    // Of the three calls only the first changes anything, from start to agents. The unknown name
    // is ignored, and setting agents again is no change, so the signal fires once.
    EXPECT_EQ(changed, 1);
}
