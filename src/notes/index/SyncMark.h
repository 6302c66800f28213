// The lock a running sync holds on a file beside the index
// ("notes.sqlite.sync"), so that other programs can tell one is running: a
// search on an index whose first sync isn't done says it is busy rather than
// start a whole sync of its own beside it. Not taken when another sync holds
// it: two syncs may still run side by side, as they always could.
#pragma once

namespace kestrin {

class NotesDB;

class SyncMark {
public:
    explicit SyncMark(const NotesDB& db);
    ~SyncMark();
    SyncMark(const SyncMark&) = delete;
    SyncMark& operator=(const SyncMark&) = delete;

    // Whether a sync of this index is running now, in any program.
    static bool running(const NotesDB& db);

private:
    int fd_ = -1;
};

} // namespace kestrin
