// The help topics' names, symbols, search texts and the help search.
#include "help/HelpTopic.h"

namespace kestrin {

namespace {

// Keeps one table row per topic, from which names, titles, icons and the topic order are read, and
// searches the help pages. A query is trimmed and lowered in matching, then looked for in the
// searchText of each topic, which joins the title with the searchPart of its blocks. Only the
// topic list is kept between calls; page texts are gathered anew for each search. Lookups by topic
// use the enum's number as the row index, so the rows must stay in the enum's order.
struct TopicInfo {
    HelpTopic topic;
    const char* raw;
    const char* title;
    const char* icon;
};

// Sidebar order.
const TopicInfo kTopics[] = {
    {HelpTopic::start, "start", "Getting started", "flag"},
    {HelpTopic::ask, "ask", "Asking questions", "bubble.left"},
    {HelpTopic::discover, "discover", "Home & Discover", "rectangle.stack"},
    {HelpTopic::search, "search", "Search", "magnifyingglass"},
    {HelpTopic::reminders, "reminders", "Reminders", "checklist"},
    {HelpTopic::capture, "capture", "Capture & new notes", "square.and.arrow.down"},
    {HelpTopic::links, "links", "Expand links", "link"},
    {HelpTopic::agents, "agents", "Connect Claude Code, Codex & other AI tools", "terminal"},
    {HelpTopic::privacy, "privacy", "Privacy", "lock"},
    {HelpTopic::permissions, "permissions", "Permissions", "checkmark.shield"},
    {HelpTopic::shortcuts, "shortcuts", "Keyboard shortcuts", "keyboard"},
    {HelpTopic::troubleshooting, "troubleshooting", "Troubleshooting", "wrench.and.screwdriver"},
    {HelpTopic::about, "about", "Updates & about", "info.circle"},
};

// There is no bounds check, and a row out of place would give one topic the name, title and icon
// of another.
const TopicInfo& info(HelpTopic t) { return kTopics[int(t)]; }

// Spaces and tabs only: the search field's other white space is part of the query.
QString trimSpacesAndTabs(const QString& s)
{
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && blank(s[from]))
        ++from;
    // Comparing with from keeps the scan inside the string: for three blanks from is already 3, so
    // this loop doesn't run and the result is empty.
    while (to > from && blank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

} // namespace

QString HelpAction::kindName(Kind k)
{
    switch (k) {
    case Kind::connect: return QStringLiteral("connect");
    case Kind::copyPrompt: return QStringLiteral("copyPrompt");
    case Kind::permissions: return QStringLiteral("permissions");
    case Kind::tour: return QStringLiteral("tour");
    case Kind::agentsSettings: return QStringLiteral("agentsSettings");
    case Kind::captureLog: return QStringLiteral("captureLog");
    case Kind::checkUpdates: return QStringLiteral("checkUpdates");
    }
    return {};
}

std::optional<HelpAction::Kind> HelpAction::kindNamed(const QString& name)
{
    // A new kind has to be added to this list too, or its name is never found even though kindName
    // returns it.
    for (Kind k : {Kind::connect, Kind::copyPrompt, Kind::permissions, Kind::tour, Kind::agentsSettings,
                   Kind::captureLog, Kind::checkUpdates})
        if (kindName(k) == name)
            return k;
    return std::nullopt;
}

QString HelpBlock::kindName(Kind k)
{
    switch (k) {
    case Kind::h: return QStringLiteral("h");
    case Kind::p: return QStringLiteral("p");
    case Kind::note: return QStringLiteral("note");
    case Kind::bullets: return QStringLiteral("bullets");
    case Kind::steps: return QStringLiteral("steps");
    case Kind::table: return QStringLiteral("table");
    case Kind::action: return QStringLiteral("action");
    }
    return {};
}

QString HelpBlock::searchPart() const
{
    switch (kind) {
    case Kind::h:
    case Kind::p:
    case Kind::note: return text;
    case Kind::bullets:
    case Kind::steps: return items.join(u' ');
    case Kind::table: {
        QStringList parts;
        for (const Row& r : rows)
            parts.append(r.first + u' ' + r.second);
        return parts.join(u' ');
    }
    case Kind::action: return {};
    }
    return {};
}

namespace HelpTopics {

const QList<HelpTopic>& all()
{
    // Filled on the first call and shared by reference afterwards; the language runs this
    // initialiser once even if several threads arrive together.
    static const QList<HelpTopic> topics = [] {
        QList<HelpTopic> out;
        for (const TopicInfo& i : kTopics)
            out.append(i.topic);
        return out;
    }();
    return topics;
}

QString rawValue(HelpTopic t) { return QString::fromLatin1(info(t).raw); }

std::optional<HelpTopic> fromRawValue(const QString& raw)
{
    for (const TopicInfo& i : kTopics)
        if (raw == QLatin1String(i.raw))
            return i.topic;
    return std::nullopt;
}

QString title(HelpTopic t) { return QString::fromUtf8(info(t).title); }
QString icon(HelpTopic t) { return QString::fromLatin1(info(t).icon); }

QString searchText(HelpTopic t)
{
    QStringList parts;
    for (const HelpBlock& b : blocks(t))
        parts.append(b.searchPart());
    // The blank keeps the title's last word apart from the first block, and the lower case matches
    // that of the needle in matching.
    return (title(t) + u' ' + parts.join(u' ')).toLower();
}

QList<HelpTopic> matching(const QString& query)
{
    // A query of "  Ctrl+S " becomes "ctrl+s" and is sought as one substring, so it also hits
    // "ctrl+shift+n".
    const QString needle = trimSpacesAndTabs(query).toLower();
    // A blank query filters nothing and returns the full list.
    if (needle.isEmpty())
        return all();
    QList<HelpTopic> out;
    for (HelpTopic t : all())
        if (searchText(t).contains(needle))
            out.append(t);
    return out;
}

} // namespace HelpTopics
} // namespace kestrin
