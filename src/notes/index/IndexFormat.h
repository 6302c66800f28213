// The format of notes.sqlite, the index both programs share: every table
// and column, the blobs' layouts, the meta keys, what each trigger keeps
// true, and how an older file is brought up to date. NotesDB (NotesDB.cpp,
// NotesDBSearch.cpp, NotesDBFacts.cpp, and CodeBlocks.cpp for the blocks of
// codes) is the only code that reads or writes it; the statements that make
// it are below.
//
// The file is SQLite in write-ahead-log mode, pages of 16 KiB with a map of
// them (auto_vacuum incremental, never run: freed pages are reused),
// owner-only (0600, its folder 0700); `PRAGMA user_version` is the layout's
// version (kCodeBlocks = 3).
//
// notes            one row per note. id TEXT PRIMARY KEY (the notes store's
//                  id), title, body (plain text), folder (name), created and
//                  modified (seconds since 1970, REAL), folder_id, links (the
//                  text of the note's link summaries, searched as the note's
//                  own), changed (a random tag every write sets anew: a sync
//                  leaves alone a row whose tag moved since it read it) and
//                  written (the modified date of a write's own result, so a
//                  later read of an older copy never replaces it). The rowid
//                  is the full-text row's.
// notes_text       a view over notes: the full-text index's content.
// notes_fts        FTS5 over notes_text (note_id UNINDEXED, title, body,
//                  folder, links; unicode61 with diacritics removed). It keeps
//                  no text of its own: the notes_fts_added / _removed /
//                  _changed triggers on notes keep it in step with every row,
//                  whichever program writes, in the writer's transaction.
// notes_id_ending  an index on the last piece of an id (after its last "/"),
//                  in SQL's own functions, so a short id is found by lookup.
// chunks           a note's sentence-vector chunks: id, note_id, idx (order
//                  in the note), lang, text, detail (see blobs). chunks_note
//                  indexes note_id.
// code_blocks      the scan's half of the chunks' vectors, in blocks
//                  (CodeBlocks.h): id, lang, stride (the length of each
//                  chunk's codes), data (see blobs). A block holds chunks of
//                  one language and one stride; code_blocks_kind indexes
//                  (lang, stride), and the last block of a kind is the one
//                  filled. Each block is made at its full size (1024 slots)
//                  and written in place, slot by slot.
// code_slots       where each chunk's codes are: id (the chunk's id), block
//                  (code_blocks.id), slot (from 0).
// codes_gone       (block, slot) of chunks removed whose slots are not yet
//                  cleared. The chunks_removed trigger moves a chunk's
//                  code_slots row here, whichever program removes it; the
//                  writer's transaction then clears those slots (their chunk
//                  id set to 0) and empties this table, and a block left at
//                  most half full, other than the last of its kind, has its
//                  chunks appended to the last and is removed. A scan leaves
//                  out the slots listed here.
// backups          the HTML of a note before each change: id, note_id, ts
//                  (seconds), html; the newest five per note are kept.
// note_tags        (note_id, tag), tags lower-cased and trimmed.
// links            the link cache: url, ok, title, description, text, site,
//                  fetched (seconds).
// meta             (k, v) text pairs:
//                    last_sync       ISO 8601, the end of the last whole sync
//                    first_import    seconds since 1970 written out, once
//                    chunks_version  a count every change to chunks moves
//                                    (the chunks_* triggers, in the writer's
//                                    transaction), starting anywhere in
//                                    0..2^62: a copy of the codes made at
//                                    another count is stale
//                    writer_version  the newest Kestrin that opened the file
//                                    to write; an older one refuses it
//                    links.done:<id> a note whose links were expanded
//                    discover_zone   the time zone Discover's facts were
//                                    worked out in
//                    discover_home_rules  the version of Home's rules its
//                                    kept findings were made by; a write
//                                    under other rules clears them
//                    discover_mask_rules  the version whose masking judged
//                                    the facts' secrets; a write under
//                                    another forgets every fact first
//                    discover_counts the same version when the words'
//                                    counts of notes hold for the facts
//                                    counted; empty or another when not
//                    notes_version   a count every change to notes moves
//                                    (the discover_notes_* triggers), as
//                                    chunks_version does for chunks
// discover_words,  Discover's facts per note, made on their first write
// discover_facts   (NotesDBFacts.cpp): words numbered once, and per note
//                  (by rowid, checked against a hash of its id) its dates,
//                  body size and title hash as its version, whether it holds
//                  a secret, its creation day and its word numbers; and once
//                  Home has looked at the note, its list shape (list_items,
//                  list_short, list_length) and whether its body may hold a
//                  link (may_link), each NULL until then (the columns added
//                  by the first write to a table made before them). Each
//                  word's count of the notes Discover may use (notes), and
//                  whether a note's facts are among those counted (counted,
//                  0 or 1; NULL from a program that counts none), added alike.
// discover_searches  Discover's related-note searches kept across launches
//                  (NotesDBKeptSearches.cpp), with its triggers, made on
//                  first use: each answer (ids and scores) under its text,
//                  words, k, limit and program version, with the
//                  notes_version and chunks_version it was found at; an
//                  answer counts only while both counts are unchanged, and
//                  without the triggers none counts.
//
// Blobs. A vector of n dimensions is stored once, as two 8-bit layers:
//   codes              float32 scale, float32 residual, then n int8 codes
//                      (8 + n bytes, the stride); the vector is codes ×
//                      scale, within `residual` (Euclidean) of the stored
//                      vector: a scan's bound.
//   code_blocks.data   for c slots (c = length / (16 + stride)): c chunk
//                      ids (int64; 0 for an empty slot), then c note keys
//                      (uint64: a hash of the note id's UTF-8, FNV-1a 64
//                      then splitmix64's finish; CodeBlocks::noteKey), then
//                      c codes of `stride` bytes, back to back.
//   chunks.detail      float32 scale, then n int8 codes of what the codes
//                      miss; codes and detail together give the vector back
//                      within a few millionths (VectorBlock::restore).
//   Numbers are little-endian. Codes that don't hold together leave their
//   chunk out of a search, and nothing else.
//
// Versions. A new file is made in the current layout at once (the
// statements at the end, with kNotesText, kChunksTable, kCodeTables,
// kChunkTriggers and kIDEndingIndex, in one transaction).
// Older files are brought up to date when opened, every note, backup, tag,
// cached link and meta key kept: before folder ids, notes gains folder_id;
// before the folder and links columns, the full-text table is made anew
// (kRebuildFTS); before version 2 (every text and vector stored once), in
// one transaction only one of two programs opening the file runs, link text
// moves from the old full-text rows into notes.links, the full text is
// rebuilt over notes_text, every float vector (chunks.vec) becomes codes and
// detail (the codes in rows of chunk_codes: id, note_id, lang, codes), and
// the vectors file kept beside the index is removed; before version 3, in
// the same transaction, the codes of every chunk_codes row whose chunk
// exists move into blocks in the rows' order, chunk_codes is dropped, the
// chunks_removed trigger is made anew and the change counted. Either way the
// file is then compacted (VACUUM, with the map of pages). The changed and
// written columns, and file, file_key and title_key with kNameIndexes, are
// added to any version that lacks them; an index that gains the names
// forgets the notes host's token, so the next sync reads every note and
// fills them in. So are aliases and description (the other names a note
// goes by, one a line, and the description it gives itself), searched as
// the title is: from version 2 on, the full-text title is the title, then
// each of them that isn't empty on a line of its own (kNamedText makes the
// view and its triggers anew, once; every row indexed before holds neither,
// so its indexed text is the title alone, as it was, and nothing is
// indexed again).
#pragma once

namespace kestrin::IndexFormat {

// The count starts anywhere in 0..2^62: an index made anew (or set aside
// and rebuilt) never reaches the count of a vectors file made from another.
#define KESTRIN_FIRST_CHUNK_COUNT "(random() & 4611686018427387903)"
#define KESTRIN_COUNT_CHUNK_CHANGE                                                                                     \
    "INSERT OR REPLACE INTO meta(k,v) VALUES('chunks_version', "                                                       \
    "coalesce((SELECT CAST(v AS INTEGER) FROM meta WHERE k='chunks_version'), " KESTRIN_FIRST_CHUNK_COUNT ") + 1);"

// The tables every layout has as they were first made (a new file makes
// them with its notes table; older ones with kSchema's).
#define KESTRIN_SMALL_TABLES                                                                                           \
    "CREATE TABLE IF NOT EXISTS backups(id INTEGER PRIMARY KEY, note_id TEXT, ts REAL, html TEXT);\n"                  \
    "CREATE TABLE IF NOT EXISTS note_tags(note_id TEXT, tag TEXT, PRIMARY KEY(note_id, tag));\n"                       \
    "CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v TEXT);\n"                                                   \
    "CREATE TABLE IF NOT EXISTS links(url TEXT PRIMARY KEY, ok INT, title TEXT, description TEXT, text TEXT, "         \
    "site TEXT, fetched REAL);\n"

inline constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS notes(id TEXT PRIMARY KEY, title TEXT, body TEXT, folder TEXT, created REAL, "
    "modified REAL, folder_id TEXT DEFAULT '');\n" KESTRIN_SMALL_TABLES
    "CREATE TABLE IF NOT EXISTS chunks(id INTEGER PRIMARY KEY, note_id TEXT, idx INT, lang TEXT, text TEXT, "
    "vec BLOB);\n"
    "CREATE INDEX IF NOT EXISTS chunks_note ON chunks(note_id);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(note_id UNINDEXED, title, body, folder, links, "
    "tokenize='unicode61 remove_diacritics 2');\n"
    // Every change to the chunks counts, in the same transaction, whichever
    // program makes it: the vectors file says which count it was made at.
    "CREATE TRIGGER IF NOT EXISTS chunks_added AFTER INSERT ON chunks BEGIN " KESTRIN_COUNT_CHUNK_CHANGE " END;\n"
    "CREATE TRIGGER IF NOT EXISTS chunks_removed AFTER DELETE ON chunks BEGIN " KESTRIN_COUNT_CHUNK_CHANGE " END;\n"
    "CREATE TRIGGER IF NOT EXISTS chunks_changed AFTER UPDATE ON chunks BEGIN " KESTRIN_COUNT_CHUNK_CHANGE " END;";

// Older indexes have a full-text table without the folder or links column.
inline constexpr const char* kRebuildFTS =
    "DROP TABLE notes_fts;\n"
    "CREATE VIRTUAL TABLE notes_fts USING fts5(note_id UNINDEXED, title, body, folder, links, "
    "tokenize='unicode61 remove_diacritics 2');\n"
    "INSERT INTO notes_fts(note_id,title,body,folder,links) SELECT id,title,body,folder,'' FROM notes;";

// Version 2 stores every text and every vector once. The full-text index
// reads its text from the notes (a note's link text is a column of its own
// there), kept in step by triggers whichever program writes; each vector is
// its 8-bit codes, in rows of their own for the scan, and their detail
// beside the chunk's text.
inline constexpr const char* kNotesText =
    "CREATE VIEW IF NOT EXISTS notes_text AS SELECT rowid AS rid, id AS note_id, title, body, folder, links "
    "FROM notes;\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(note_id UNINDEXED, title, body, folder, links, "
    "content='notes_text', content_rowid='rid', tokenize='unicode61 remove_diacritics 2');\n"
    "CREATE TRIGGER IF NOT EXISTS notes_fts_added AFTER INSERT ON notes BEGIN "
    "INSERT INTO notes_fts(rowid,note_id,title,body,folder,links) "
    "VALUES(new.rowid,new.id,new.title,new.body,new.folder,new.links); END;\n"
    "CREATE TRIGGER IF NOT EXISTS notes_fts_removed AFTER DELETE ON notes BEGIN "
    "INSERT INTO notes_fts(notes_fts,rowid,note_id,title,body,folder,links) "
    "VALUES('delete',old.rowid,old.id,old.title,old.body,old.folder,old.links); END;\n"
    "CREATE TRIGGER IF NOT EXISTS notes_fts_changed AFTER UPDATE OF id,title,body,folder,links ON notes BEGIN "
    "INSERT INTO notes_fts(notes_fts,rowid,note_id,title,body,folder,links) "
    "VALUES('delete',old.rowid,old.id,old.title,old.body,old.folder,old.links); "
    "INSERT INTO notes_fts(rowid,note_id,title,body,folder,links) "
    "VALUES(new.rowid,new.id,new.title,new.body,new.folder,new.links); END;";
inline constexpr const char* kChunksTable =
    "CREATE TABLE IF NOT EXISTS chunks(id INTEGER PRIMARY KEY, note_id TEXT, idx INT, lang TEXT, text TEXT, "
    "detail BLOB);\n";
// Version 2's rows of codes, one a chunk: made only on the way to version 3.
inline constexpr const char* kChunkCodesRows =
    "CREATE TABLE IF NOT EXISTS chunk_codes(id INTEGER PRIMARY KEY, note_id TEXT, lang TEXT, codes BLOB);\n";
inline constexpr int kStoredOnce = 2;

// Version 3 keeps the codes in blocks a scan reads in a few large pieces
// (CodeBlocks.h), where each chunk's are found by code_slots, and the
// slots of chunks removed wait in codes_gone until the writer clears them.
inline constexpr const char* kCodeTables =
    "CREATE TABLE IF NOT EXISTS code_blocks(id INTEGER PRIMARY KEY, lang TEXT, stride INTEGER, data BLOB);\n"
    "CREATE INDEX IF NOT EXISTS code_blocks_kind ON code_blocks(lang, stride);\n"
    "CREATE TABLE IF NOT EXISTS code_slots(id INTEGER PRIMARY KEY, block INTEGER, slot INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS codes_gone(block INTEGER, slot INTEGER);\n";
inline constexpr const char* kChunkTriggers =
    "CREATE INDEX IF NOT EXISTS chunks_note ON chunks(note_id);\n"
    "CREATE TRIGGER IF NOT EXISTS chunks_added AFTER INSERT ON chunks BEGIN " KESTRIN_COUNT_CHUNK_CHANGE " END;\n"
    "CREATE TRIGGER IF NOT EXISTS chunks_removed AFTER DELETE ON chunks BEGIN "
    "INSERT INTO codes_gone(block, slot) SELECT block, slot FROM code_slots WHERE id=old.id; "
    "DELETE FROM code_slots WHERE id=old.id; " KESTRIN_COUNT_CHUNK_CHANGE " END;\n"
    "CREATE TRIGGER IF NOT EXISTS chunks_changed AFTER UPDATE ON chunks BEGIN " KESTRIN_COUNT_CHUNK_CHANGE " END;";
inline constexpr int kCodeBlocks = 3;

// The full-text title of a row of notes (the view's, a trigger's new and
// old row): the title, then the aliases and the description on lines of
// their own.
#define KESTRIN_NAMED_TITLE                                                                                            \
    "notes.title || iif(coalesce(notes.aliases, '') = '', '', char(10) || notes.aliases) || "                          \
    "iif(coalesce(notes.description, '') = '', '', char(10) || notes.description)"
#define KESTRIN_NEW_NAMED_TITLE                                                                                        \
    "new.title || iif(coalesce(new.aliases, '') = '', '', char(10) || new.aliases) || "                                \
    "iif(coalesce(new.description, '') = '', '', char(10) || new.description)"
#define KESTRIN_OLD_NAMED_TITLE                                                                                        \
    "old.title || iif(coalesce(old.aliases, '') = '', '', char(10) || old.aliases) || "                                \
    "iif(coalesce(old.description, '') = '', '', char(10) || old.description)"
inline constexpr const char* kNamedText =
    "DROP TRIGGER IF EXISTS notes_fts_added;\n"
    "DROP TRIGGER IF EXISTS notes_fts_removed;\n"
    "DROP TRIGGER IF EXISTS notes_fts_changed;\n"
    "DROP VIEW IF EXISTS notes_text;\n"
    "CREATE VIEW notes_text AS SELECT rowid AS rid, id AS note_id, " KESTRIN_NAMED_TITLE
    " AS title, body, folder, links FROM notes;\n"
    "CREATE TRIGGER notes_fts_added AFTER INSERT ON notes BEGIN "
    "INSERT INTO notes_fts(rowid,note_id,title,body,folder,links) VALUES(new.rowid,new.id," KESTRIN_NEW_NAMED_TITLE
    ",new.body,new.folder,new.links); END;\n"
    "CREATE TRIGGER notes_fts_removed AFTER DELETE ON notes BEGIN "
    "INSERT INTO notes_fts(notes_fts,rowid,note_id,title,body,folder,links) "
    "VALUES('delete',old.rowid,old.id," KESTRIN_OLD_NAMED_TITLE ",old.body,old.folder,old.links); END;\n"
    "CREATE TRIGGER notes_fts_changed AFTER UPDATE OF id,title,body,folder,links,aliases,description ON notes BEGIN "
    "INSERT INTO notes_fts(notes_fts,rowid,note_id,title,body,folder,links) "
    "VALUES('delete',old.rowid,old.id," KESTRIN_OLD_NAMED_TITLE ",old.body,old.folder,old.links); "
    "INSERT INTO notes_fts(rowid,note_id,title,body,folder,links) VALUES(new.rowid,new.id," KESTRIN_NEW_NAMED_TITLE
    ",new.body,new.folder,new.links); END;";

// A lookup of notes by the last piece of their id (after the last "/"), in
// SQL's built-in functions so any program can read and write the file:
// rtrim strips every character but "/" from the end.
#define KESTRIN_ID_ENDING "substr(id, length(rtrim(id, replace(id, '/', ''))) + 1)"
inline constexpr const char* kIDEndingIndex =
    "CREATE INDEX IF NOT EXISTS notes_id_ending ON notes(" KESTRIN_ID_ENDING ");";

// The meta key under which a sync keeps the token of the notes host's last
// read it took in.
inline constexpr const char* kNotesTokenKey = "notes_token";

// A note found by its title or by its file's name in any case: the keys
// NoteNames makes of them (file_key: '' for a note without a file).
inline constexpr const char* kNameIndexes = "CREATE INDEX IF NOT EXISTS notes_title_key ON notes(title_key);\n"
                                            "CREATE INDEX IF NOT EXISTS notes_file_key ON notes(file_key);";

// Each note's head (all but its body) read without its body: an index
// holding those columns, and the body's size in UTF-16 units (NoteBody's
// count; -1 for no body) beside it, by the note's rowid and a hash of its
// id (NotesDB::factsHash). A size is dropped by triggers whenever its row's
// body or id changes or the rowid is taken by another note, whichever
// program writes: a row without one has its body counted when read.
inline constexpr const char* kNoteHeads =
    "CREATE TABLE IF NOT EXISTS note_units(note INTEGER PRIMARY KEY, id_hash INTEGER, units INTEGER);\n"
    "CREATE TRIGGER IF NOT EXISTS note_units_added AFTER INSERT ON notes BEGIN "
    "DELETE FROM note_units WHERE note=new.rowid; END;\n"
    "CREATE TRIGGER IF NOT EXISTS note_units_changed AFTER UPDATE OF id,body ON notes BEGIN "
    "DELETE FROM note_units WHERE note IN (old.rowid, new.rowid); END;\n"
    "CREATE TRIGGER IF NOT EXISTS note_units_removed AFTER DELETE ON notes BEGIN "
    "DELETE FROM note_units WHERE note=old.rowid; END;\n"
    "CREATE INDEX IF NOT EXISTS notes_heads ON notes(id, title, folder, created, modified, folder_id);";

// A new file's notes table, in the current layout. `file` is where a notes
// folder keeps the note, relative to the folder ('' when unknown).
#define KESTRIN_NOTES_TABLE                                                                                            \
    "CREATE TABLE IF NOT EXISTS notes(id TEXT PRIMARY KEY, title TEXT, body TEXT, folder TEXT, created REAL, "         \
    "modified REAL, folder_id TEXT DEFAULT '', links TEXT DEFAULT '', changed INTEGER DEFAULT 0, written REAL, "       \
    "file TEXT DEFAULT '', file_key TEXT DEFAULT '', title_key TEXT DEFAULT '', aliases TEXT DEFAULT '', "             \
    "description TEXT DEFAULT '');\n"

} // namespace kestrin::IndexFormat
