// The thirteen topics of the built-in help, in sidebar order, each with its
// title, its symbol, its page (a list of blocks, built into the program) and
// the lower-case text the help search looks in.
//
//   for (HelpTopic t : HelpTopics::matching(query)) …
//   HelpTopics::blocks(HelpTopic::agents)
#pragma once

#include "help/HelpBlock.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrin {

enum class HelpTopic {
    start,
    ask,
    discover,
    search,
    reminders,
    capture,
    links,
    agents,
    privacy,
    permissions,
    shortcuts,
    troubleshooting,
    about,
};

namespace HelpTopics {

// Every topic, in sidebar order.
const QList<HelpTopic>& all();
// The case name: "start", "ask", …
QString rawValue(HelpTopic t);
// The topic of a raw value; none for any other text.
std::optional<HelpTopic> fromRawValue(const QString& raw);

QString title(HelpTopic t);
// A name of the application's symbol set.
QString icon(HelpTopic t);
// The topic's page, built on each call.
QList<HelpBlock> blocks(HelpTopic t);
// The title, a blank and the blocks' search parts joined by blanks, in lower case.
QString searchText(HelpTopic t);

// The sidebar's list for what is typed in the search field: spaces and tabs
// at either end are dropped and case is ignored; empty lists every topic,
// else the topics whose search text contains it, in sidebar order.
QList<HelpTopic> matching(const QString& query);

// The first paragraph of "about" for the application's version text; a
// missing version reads as "1.2.3".
QString aboutParagraph(const QString& version);
// The version the about page names: this build's.
QString applicationVersion();

// The example prompt the agents page offers to copy.
QString examplePrompt();

} // namespace HelpTopics
} // namespace kestrin
