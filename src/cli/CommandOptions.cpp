// The option tables. Each lists a command's options in the order they are
// taken out of its words: an option's value is the word after it, whatever
// it looks like, so the order decides what "--limit --json" means.
#include "cli/CommandOptions.h"

#include <QHash>

namespace kestrin::cli {

namespace {

const OptionSpec kJson{QStringLiteral("--json"), {}, {}, QStringLiteral("machine-readable output")};

const QHash<QString, OptionTable>& tables()
{
    static const QHash<QString, OptionTable> all = {
        {QStringLiteral("search"),
         {kJson,
          {QStringLiteral("--local"), {}, {}, QStringLiteral("offline keyword + semantic search")},
          {QStringLiteral("--limit"), QStringLiteral("N"), QStringLiteral("10"), QStringLiteral("how many results")},
          {QStringLiteral("--folder"), QStringLiteral("NAME"), {}, QStringLiteral("only this folder")}}},
        {QStringLiteral("read"),
         {kJson,
          {QStringLiteral("--max-chars"), QStringLiteral("N"), QStringLiteral("60000"),
           QStringLiteral("at most this many characters of the text")}}},
        {QStringLiteral("recent"),
         {kJson,
          {QStringLiteral("--limit"), QStringLiteral("N"), QStringLiteral("10"), QStringLiteral("how many notes")},
          {QStringLiteral("--folder"), QStringLiteral("NAME"), {}, QStringLiteral("only this folder")}}},
        {QStringLiteral("folders"), {kJson}},
        {QStringLiteral("sync"),
         {{QStringLiteral("--rebuild"), {}, {}, QStringLiteral("set the index aside (kept) and build a new one")}}},
        {QStringLiteral("create"),
         {{QStringLiteral("--title"), QStringLiteral("T"), {}, QStringLiteral("the new note's title")},
          {QStringLiteral("--folder"), QStringLiteral("F"), QStringLiteral("Notes"), QStringLiteral("its folder")},
          {QStringLiteral("--body"), QStringLiteral("TEXT"), {}, QStringLiteral("its text (else standard input)")}}},
        {QStringLiteral("append"),
         {{QStringLiteral("--text"),
           QStringLiteral("TEXT"),
           {},
           QStringLiteral("the text to add (else standard input)")}}},
        {QStringLiteral("doctor"),
         {{QStringLiteral("--notes"), {}, {}, QStringLiteral("also test access to your notes")}}},
    };
    return all;
}

} // namespace

const OptionTable& commandOptions(const QString& commandWord)
{
    static const OptionTable none;
    QString name = commandWord;
    if (name == u"s")
        name = QStringLiteral("search");
    else if (name == u"r")
        name = QStringLiteral("read");
    const auto it = tables().constFind(name);
    return it == tables().cend() ? none : *it;
}

QStringList commandsWithOptions()
{
    QStringList words = tables().keys();
    words.sort();
    return words;
}

} // namespace kestrin::cli
