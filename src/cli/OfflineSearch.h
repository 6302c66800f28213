// The parts of `kestrin search` the offline search needs, apart from the
// smart search, so that `kestrin` runs `search --local` without linking
// networking.
#pragma once

#include "cli/OptionTable.h"
#include "cli/SearchOutput.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace kestrin {
class NotesDB;
}

namespace kestrin::cli {

struct SearchRequest {
    bool json = false;
    bool forceLocal = false; // --local
    std::int64_t limit = 10;
    std::optional<QString> folder;
    QString query;
};

// The search's options and question from the command's request; fails on
// bad ones.
SearchRequest searchRequest(const CommandRequest& request);
// The offline search over the whole visible library: only the hits' notes
// are read. With `indexLine`, the index's age line (indexAgeLine) is read
// there too, after the rows.
QCoro::Task<QList<SearchRow>> offlineRows(const QString& query, NotesDB& index, std::int64_t limit,
                                          QString* indexLine = nullptr);
// The index's age line unless the report has it, the damage check, then the
// report printed.
QCoro::Task<> finishSearch(SearchReport& report, NotesDB& index, bool json);
// `search` in `kestrin`: the offline search of the whole library; with
// another mode or a folder the search goes on in kestrin-full.
QCoro::Task<> offlineSearchCommand(CommandRequest request);

} // namespace kestrin::cli
