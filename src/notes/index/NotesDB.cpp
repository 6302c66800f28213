// The index: schema, opening and migrations, and every read and write except
// the searches. Each write that must be all-or-nothing (upsert) runs in its own
// short transaction, so the other program sharing the file never waits long.
#include "notes/index/NotesDB.h"
#include "text/Whitespace.h"

#include "notes/index/DBError.h"
#include "notes/index/IndexDamaged.h"
#include "notes/DataDir.h"
#include "notes/web/LinkEnricher.h"
#include "notes/web/LinkFinder.h"
#include "notes/index/SQLite.h"
#include "text/Dates.h"
#include "text/Graphemes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <charconv>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {
using text::isHorizontalSpace;
using text::trimHorizontal;

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS notes(id TEXT PRIMARY KEY, title TEXT, body TEXT, folder TEXT, created REAL, "
    "modified REAL, folder_id TEXT DEFAULT '');\n"
    "CREATE TABLE IF NOT EXISTS backups(id INTEGER PRIMARY KEY, note_id TEXT, ts REAL, html TEXT);\n"
    "CREATE TABLE IF NOT EXISTS chunks(id INTEGER PRIMARY KEY, note_id TEXT, idx INT, lang TEXT, text TEXT, "
    "vec BLOB);\n"
    "CREATE INDEX IF NOT EXISTS chunks_note ON chunks(note_id);\n"
    "CREATE TABLE IF NOT EXISTS note_tags(note_id TEXT, tag TEXT, PRIMARY KEY(note_id, tag));\n"
    "CREATE TABLE IF NOT EXISTS meta(k TEXT PRIMARY KEY, v TEXT);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS notes_fts USING fts5(note_id UNINDEXED, title, body, folder, links, "
    "tokenize='unicode61 remove_diacritics 2');\n"
    "CREATE TABLE IF NOT EXISTS links(url TEXT PRIMARY KEY, ok INT, title TEXT, description TEXT, text TEXT, "
    "site TEXT, fetched REAL);";

// Older indexes have a full-text table without the folder or links column.
const char* const kRebuildFTS =
    "DROP TABLE notes_fts;\n"
    "CREATE VIRTUAL TABLE notes_fts USING fts5(note_id UNINDEXED, title, body, folder, links, "
    "tokenize='unicode61 remove_diacritics 2');\n"
    "INSERT INTO notes_fts(note_id,title,body,folder,links) SELECT id,title,body,folder,'' FROM notes;";

double nowSeconds()
{
    return text::toEpochSeconds(QDateTime::currentDateTimeUtc());
}

// The whole text as a finite decimal number, or nothing.
std::optional<double> parseSeconds(const QString& text)
{
    QByteArray b = text.toLatin1();
    if (text.isEmpty() || b.size() != text.size())
        return std::nullopt;
    const char* first = b.constData();
    const char* last = first + b.size();
    if (*first == '+')
        ++first;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The index holds every note's text: it is the owner's alone, whatever the
// folder's permissions. SQLite gives its -wal and -shm files the mode of the
// database file, so creating that one 0600 covers all three; an index made
// readable to others by an older build is closed up too.
void keepPrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray file = native + suffix;
        struct stat st {};
        if (::stat(file.constData(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::getuid())
            ::chmod(file.constData(), st.st_mode & 0700);
    }
}

// Shortest decimal text that reads back as the same double.
QString formatSeconds(double seconds)
{
    return QString::number(seconds, 'f', QLocale::FloatingPointShortest);
}

} // namespace

NotesDB::NotesDB()
{
    open(DataDir::url());
}

NotesDB::NotesDB(const QString& folder)
{
    open(folder);
}

NotesDB::~NotesDB() = default;

void NotesDB::open(const QString& folder)
{
    // The index is private: its folder is created owner-only.
    if (!DataDir::makeOwnerOnlyPath(folder))
        throw DBError(QStringLiteral("Cannot create the data folder %1.").arg(QDir::toNativeSeparators(folder)));
    path_ = QDir(folder).filePath(QStringLiteral("notes.sqlite"));
    keepPrivate(path_);
    try {
        sql = std::make_unique<SQLite>(path_);
        sql->exec(QString::fromLatin1(kSchema));
    } catch (const DBError& e) {
        if (sql::isDamage(e.sqliteCode()))
            throw IndexDamaged(path_);
        throw;
    }

    try {
        sql->exec(QStringLiteral("ALTER TABLE notes ADD COLUMN folder_id TEXT DEFAULT ''"));
    } catch (const DBError&) {
        // The column is already there.
    }

    QSet<QString> columns;
    try {
        for (const SQLRow& row : sql->query(QStringLiteral("PRAGMA table_info(notes_fts)")))
            columns.insert(sql::toText(row.value(1)));
    } catch (const DBError&) {
    }
    if (!columns.contains(QStringLiteral("folder")) || !columns.contains(QStringLiteral("links"))) {
        try {
            sql->exec(QString::fromLatin1(kRebuildFTS));
        } catch (const DBError&) {
        }
    }
    index.reset();
}

// --- notes ---------------------------------------------------------------------

QList<Note> NotesDB::allNotes()
{
    QHash<QString, QStringList> tags;
    try {
        for (const SQLRow& row : sql->query(QStringLiteral("SELECT note_id, tag FROM note_tags ORDER BY tag")))
            tags[sql::toText(row.value(0))].append(sql::toText(row.value(1)));
    } catch (const DBError&) {
    }

    QList<Note> notes;
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral(
            "SELECT id,title,body,folder,created,modified,folder_id FROM notes ORDER BY modified DESC"));
        notes.reserve(rows.size());
        for (const SQLRow& row : rows) {
            const auto seconds = [&](int column) {
                const SQLValue& v = row.value(column);
                return text::fromEpochSeconds(std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0);
            };
            const QString id = sql::toText(row.value(0));
            notes.append(Note{id, sql::toText(row.value(1)), sql::toText(row.value(2)), sql::toText(row.value(3)),
                              sql::toText(row.value(6)), seconds(4), seconds(5), tags.value(id)});
        }
    } catch (const DBError&) {
        return {};
    }
    return notes;
}

QHash<QString, double> NotesDB::modifiedByID()
{
    QHash<QString, double> out;
    try {
        for (const SQLRow& row : sql->query(QStringLiteral("SELECT id, modified FROM notes")))
            out.insert(sql::toText(row.value(0)), sql::toDouble(row.value(1), 0));
    } catch (const DBError&) {
        return {};
    }
    return out;
}

void NotesDB::upsert(const RawNote& note, const QDateTime& created, const QDateTime& modified,
                     const QString& linkText, const QList<EmbeddedChunk>& chunks)
{
    sql->exec(QStringLiteral("BEGIN"));
    try {
        sql->query(QStringLiteral("INSERT OR REPLACE INTO notes(id,title,body,folder,created,modified,folder_id) "
                                  "VALUES(?,?,?,?,?,?,?)"),
                   {note.id, note.title, note.body, note.folder, text::toEpochSeconds(created),
                    text::toEpochSeconds(modified), note.folderId.value_or(QString())});
        sql->query(QStringLiteral("DELETE FROM notes_fts WHERE note_id=?"), {note.id});
        sql->query(QStringLiteral("INSERT INTO notes_fts(note_id,title,body,folder,links) VALUES(?,?,?,?,?)"),
                   {note.id, note.title, note.body, note.folder, linkText});
        sql->query(QStringLiteral("DELETE FROM chunks WHERE note_id=?"), {note.id});
        std::int64_t i = 0;
        for (const EmbeddedChunk& chunk : chunks) {
            sql->query(QStringLiteral("INSERT INTO chunks(note_id,idx,lang,text,vec) VALUES(?,?,?,?,?)"),
                       {note.id, i++, chunk.lang, chunk.text, encodeVector(chunk.vec)});
        }
        sql->exec(QStringLiteral("COMMIT"));
    } catch (const DBError&) {
        try {
            sql->exec(QStringLiteral("ROLLBACK"));
        } catch (const DBError&) {
        }
        throw;
    }
    index.reset();
}

void NotesDB::deleteNotes(const QStringList& ids)
{
    static const char* const tables[][2] = {
        {"notes", "id"}, {"chunks", "note_id"}, {"notes_fts", "note_id"}, {"note_tags", "note_id"}};
    // One transaction per note: a note is removed from all four tables or
    // from none, even when the program is killed halfway.
    for (const QString& id : ids) {
        try {
            sql->exec(QStringLiteral("BEGIN"));
        } catch (const DBError&) {
            continue;
        }
        try {
            for (const auto& t : tables)
                sql->query(QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(QLatin1String(t[0]), QLatin1String(t[1])),
                           {id});
            sql->exec(QStringLiteral("COMMIT"));
        } catch (const DBError&) {
            try {
                sql->exec(QStringLiteral("ROLLBACK"));
            } catch (const DBError&) {
            }
        }
    }
    index.reset();
}

void NotesDB::removeOrphans()
{
    // Rows left behind by a removal that an older build did without a
    // transaction; backups outlive their notes on purpose and stay.
    static const char* const tables[] = {"chunks", "notes_fts", "note_tags"};
    for (const char* table : tables) {
        try {
            sql->query(QStringLiteral("DELETE FROM %1 WHERE note_id NOT IN (SELECT id FROM notes)")
                           .arg(QLatin1String(table)));
        } catch (const DBError&) {
        }
    }
    index.reset();
}

bool NotesDB::isDamaged() const
{
    return sql->damaged();
}

bool NotesDB::checkIntegrity()
{
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("PRAGMA quick_check(1)"));
        return !rows.isEmpty() && sql::toText(rows.front().value(0)) == QLatin1String("ok") && !sql->damaged();
    } catch (const DBError&) {
        return false;
    }
}

namespace {

// Runs `body` between BEGIN and COMMIT, ignoring every failure. A COMMIT that
// fails is rolled back so no transaction is left open on the connection (the
// next upsert's BEGIN would fail otherwise).
template <typename Body>
void inLooseTransaction(SQLite& sql, Body body)
{
    try {
        sql.exec(QStringLiteral("BEGIN"));
    } catch (const DBError&) {
    }
    body();
    try {
        sql.exec(QStringLiteral("COMMIT"));
    } catch (const DBError&) {
        try {
            sql.exec(QStringLiteral("ROLLBACK"));
        } catch (const DBError&) {
        }
    }
}

} // namespace

void NotesDB::setFolderIds(const QHash<QString, QString>& folderIds)
{
    inLooseTransaction(*sql, [&] {
        for (auto it = folderIds.cbegin(); it != folderIds.cend(); ++it) {
            try {
                sql->query(QStringLiteral("UPDATE notes SET folder_id=? WHERE id=? AND folder_id IS NOT ?"),
                           {it.value(), it.key(), it.value()});
            } catch (const DBError&) {
            }
        }
    });
}

QHash<QString, QString> NotesDB::folderByID()
{
    QHash<QString, QString> out;
    try {
        for (const SQLRow& row : sql->query(QStringLiteral("SELECT id, folder FROM notes")))
            out.insert(sql::toText(row.value(0)), sql::toText(row.value(1)));
    } catch (const DBError&) {
        return {};
    }
    return out;
}

void NotesDB::renameFolders(const QHash<QString, QString>& names)
{
    inLooseTransaction(*sql, [&] {
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            try {
                sql->query(QStringLiteral("UPDATE notes SET folder=? WHERE id=?"), {it.value(), it.key()});
            } catch (const DBError&) {
            }
            try {
                sql->query(QStringLiteral("UPDATE notes_fts SET folder=? WHERE note_id=?"), {it.value(), it.key()});
            } catch (const DBError&) {
            }
        }
    });
}

// --- meta ----------------------------------------------------------------------

void NotesDB::setMeta(const QString& key, const QString& value)
{
    try {
        sql->query(QStringLiteral("INSERT OR REPLACE INTO meta(k,v) VALUES(?,?)"), {key, value});
    } catch (const DBError&) {
    }
}

std::optional<QString> NotesDB::meta(const QString& key)
{
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("SELECT v FROM meta WHERE k=?"), {key});
        if (rows.isEmpty() || rows.front().isEmpty() || sql::isNull(rows.front().front()))
            return std::nullopt;
        const SQLValue& v = rows.front().front();
        // The column holds text; a number stored by hand still reads as its text.
        if (const auto* s = std::get_if<QString>(&v))
            return *s;
        if (const auto* i = std::get_if<std::int64_t>(&v))
            return QString::number(*i);
        if (const auto* d = std::get_if<double>(&v))
            return formatSeconds(*d);
        return QString::fromUtf8(std::get<QByteArray>(v));
    } catch (const DBError&) {
        return std::nullopt;
    }
}

bool NotesDB::claimMeta(const QString& key, const QString& value)
{
    try {
        return !sql->query(QStringLiteral("INSERT OR IGNORE INTO meta(k,v) VALUES(?,?) RETURNING k"), {key, value})
                    .isEmpty();
    } catch (const DBError&) {
        return false;
    }
}

QDateTime NotesDB::firstImportDate()
{
    std::optional<QString> stored;
    {
        std::lock_guard guard(lock);
        stored = meta(QStringLiteral("first_import"));
    }
    if (stored) {
        if (const auto seconds = parseSeconds(*stored)) {
            const QDateTime d = text::fromEpochSeconds(*seconds);
            if (d.isValid())
                return d;
        }
    }
    QDateTime created = QFileInfo(path_).birthTime();
    if (!created.isValid())
        created = QDateTime::currentDateTimeUtc();
    const double seconds = text::toEpochSeconds(created);
    {
        std::lock_guard guard(lock);
        setMeta(QStringLiteral("first_import"), formatSeconds(seconds));
    }
    return text::fromEpochSeconds(seconds);
}

// --- backups and tags ----------------------------------------------------------

bool NotesDB::saveBackup(const QString& noteId, const QString& html)
{
    bool saved = true;
    try {
        sql->query(QStringLiteral("INSERT INTO backups(note_id,ts,html) VALUES(?,?,?)"), {noteId, nowSeconds(), html});
    } catch (const DBError&) {
        saved = false;
    }
    try {
        sql->query(QStringLiteral("DELETE FROM backups WHERE note_id=? AND id NOT IN "
                                  "(SELECT id FROM backups WHERE note_id=? ORDER BY id DESC LIMIT 5)"),
                   {noteId, noteId});
    } catch (const DBError&) {
    }
    return saved;
}

std::optional<QString> NotesDB::latestBackup(const QString& noteId)
{
    try {
        const QList<SQLRow> rows = sql->query(
            QStringLiteral("SELECT html FROM backups WHERE note_id=? ORDER BY id DESC LIMIT 1"), {noteId});
        if (rows.isEmpty() || rows.front().isEmpty() || sql::isNull(rows.front().front()))
            return std::nullopt;
        return sql::toText(rows.front().front());
    } catch (const DBError&) {
        return std::nullopt;
    }
}

void NotesDB::setTags(const QString& noteId, const QStringList& tags)
{
    try {
        sql->query(QStringLiteral("DELETE FROM note_tags WHERE note_id=?"), {noteId});
    } catch (const DBError&) {
    }
    QStringList normalized;
    for (const QString& tag : tags) {
        const QString t = trimHorizontal(tag).toLower();
        if (!t.isEmpty() && !normalized.contains(t))
            normalized.append(t);
    }
    for (const QString& t : normalized) {
        try {
            sql->query(QStringLiteral("INSERT OR IGNORE INTO note_tags VALUES(?,?)"), {noteId, t});
        } catch (const DBError&) {
        }
    }
}

// --- link cache ----------------------------------------------------------------

QSet<QString> NotesDB::knownLinkURLs()
{
    QSet<QString> out;
    try {
        for (const SQLRow& row : sql->query(QStringLiteral("SELECT url FROM links")))
            out.insert(sql::toText(row.value(0)));
    } catch (const DBError&) {
        return {};
    }
    return out;
}

void NotesDB::saveLink(const QString& url, const std::optional<WebPage::Page>& page)
{
    const WebPage::Page p = page.value_or(WebPage::Page{});
    try {
        sql->query(QStringLiteral("INSERT OR REPLACE INTO links(url,ok,title,description,text,site,fetched) "
                                  "VALUES(?,?,?,?,?,?,?)"),
                   {url, std::int64_t(page ? 1 : 0), p.title, p.description, p.text, p.site, nowSeconds()});
    } catch (const DBError&) {
    }
}

std::optional<QString> NotesDB::linkSummary(const QString& url, int limit)
{
    const std::optional<WebPage::Page> page = cachedLink(url);
    if (!page)
        return std::nullopt;
    QString summary = QStringLiteral("Linked page (") + page->site + QStringLiteral("): ") + page->title;
    if (!page->description.isEmpty())
        summary += QLatin1Char('\n') + page->description;
    if (!page->text.isEmpty())
        summary += QLatin1Char('\n') + text::graphemePrefix(page->text, limit);
    return summary;
}

std::optional<WebPage::Page> NotesDB::cachedLink(const QString& url)
{
    try {
        const QList<SQLRow> rows =
            sql->query(QStringLiteral("SELECT title,description,text,site FROM links WHERE url=? AND ok=1"), {url});
        if (rows.isEmpty())
            return std::nullopt;
        const SQLRow& row = rows.front();
        return WebPage::Page{url, sql::toText(row.value(0)), sql::toText(row.value(1)), sql::toText(row.value(2)),
                             sql::toText(row.value(3))};
    } catch (const DBError&) {
        return std::nullopt;
    }
}

QString NotesDB::linkText(const QString& noteText, int limit)
{
    const QList<QUrl> urls = LinkEnricher::linkURLs(noteText, 20);
    if (urls.isEmpty())
        return QString();
    QStringList summaries;
    {
        std::lock_guard guard(lock);
        for (const QUrl& url : urls) {
            if (auto s = linkSummary(LinkFinder::absoluteString(url), limit))
                summaries.append(*s);
        }
    }
    return summaries.join(QStringLiteral("\n\n"));
}

// --- vectors -------------------------------------------------------------------

QList<NotesDB::Chunk> NotesDB::allChunks()
{
    if (index)
        return *index;
    QList<Chunk> chunks;
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("SELECT note_id, lang, vec, text FROM chunks"));
        chunks.reserve(rows.size());
        for (const SQLRow& row : rows) {
            chunks.append(Chunk{sql::toText(row.value(0)), sql::toText(row.value(1)),
                                decodeVector(sql::toBytes(row.value(2))), sql::toText(row.value(3))});
        }
    } catch (const DBError&) {
        chunks.clear();
    }
    index = chunks;
    return chunks;
}

QByteArray NotesDB::encodeVector(const QVector<float>& v)
{
    QByteArray bytes(v.size() * 4, Qt::Uninitialized);
    char* out = bytes.data();
    for (float f : v) {
        quint32 bits;
        std::memcpy(&bits, &f, 4);
        qToLittleEndian(bits, out);
        out += 4;
    }
    return bytes;
}

QVector<float> NotesDB::decodeVector(const QByteArray& bytes)
{
    const qsizetype n = bytes.size() / 4;
    QVector<float> v(n);
    const char* in = bytes.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(in + i * 4);
        std::memcpy(&v[i], &bits, 4);
    }
    return v;
}

} // namespace kestrin
