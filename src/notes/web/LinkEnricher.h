// The links of notes: the list of a text's distinct web links, which addresses
// the program may read at all, reading a note's new links into the index's
// link cache, and which notes are due for an "About the links" section.
#pragma once

#include "notes/Note.h"
#include "notes/web/WebPage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace kestrin {

class NotesDB;

namespace LinkEnricher {

// Links considered per note, and what is kept of each page.
inline constexpr int kLinksPerNote = 20;
inline constexpr int kPageChars = 4000;
inline constexpr int kRefreshHops = 2;
inline constexpr double kPageTimeout = 12.0;

// The distinct web links of `text` in order of appearance, at most `limit`.
// Links that differ only in letter case or in leading/trailing slashes of
// their absolute form are one link; the form seen first is kept. The link
// cache keys each one by LinkFinder::absoluteString.
QList<QUrl> linkURLs(const QString& text, int limit);

// Whether the program may read `url` at all: http or https, a host name of
// two or more labels that is not on this machine or the local network
// (localhost, .local, .internal, private and other non-public address
// literals in any form), and nothing in the address that the secret mask
// would hide. Pure; the addresses a name resolves to are checked when it is
// read (WebPage::fetch).
bool isFetchable(const QUrl& url);

// The secret mask's test, which lives in a layer above; set where a program
// starts (platform/Adapters.h). Until it is set no address counts as safe, so
// nothing is read.
void setSecretTest(std::function<bool(const QString& text)> holdsSecret);

// Reads the note's eligible links that the link cache does not know yet, all
// at once, and caches each outcome as it arrives (failures too, so they are
// never tried again). Returns how many links were read. Never throws; `db`
// must outlive the call.
QCoro::Task<int> fetchSummaries(Note note, NotesDB& db);
QCoro::Task<int> fetchSummaries(Note note, NotesDB& db, WebPage::Reach reach);

// Minutes a new note must be left alone before it is expanded: the setting
// "links.idleMinutes", 10 when absent.
double idleMinutes();

// The notes, in the given order, that should get an "About the links"
// section: created after the index's first import, untouched for the idle
// time, without a section, not yet marked "links.done:<id>", and with at
// least one link the program may read. Takes the index's lock per read.
QList<Note> dueNotes(const QList<Note>& notes, NotesDB& db);

} // namespace LinkEnricher
} // namespace kestrin
