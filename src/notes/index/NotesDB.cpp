// The index: opening it (its layout, the checks of its version and its
// privacy), its damage, the meta keys, and the chunks' vectors as stored.

#include "notes/index/NotesDB.h"

#include "base/DataDir.h"
#include "text/Dates.h"
#include "notes/index/CodeBlocks.h"
#include "notes/index/DBError.h"
#include "notes/index/IndexDamaged.h"
#include "notes/index/IndexFormat.h"
#include "notes/index/IndexTooNew.h"
#include "notes/index/NotesDBInternal.h"
#include "notes/index/SQLite.h"
#include "notes/index/Transaction.h"
#include "notes/index/VectorBlock.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {
using namespace IndexFormat;
using notesdb::userVersion;

namespace {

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
QString formatSeconds(double seconds) { return QString::number(seconds, 'f', QLocale::FloatingPointShortest); }

// Adds what older indexes lack (a column, the text table's new columns).
void migrate(SQLite& index)
{
    const auto columnsOf = [&index](const QString& table) {
        QSet<QString> columns;
        for (const SQLRow& row : index.query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            columns.insert(sql::toText(row.value(1)));
        return columns;
    };
    // Indexes from before folder ids get the column.
    if (!columnsOf(QStringLiteral("notes")).contains(QStringLiteral("folder_id"))) {
        try {
            index.exec(QStringLiteral("ALTER TABLE notes ADD COLUMN folder_id TEXT DEFAULT ''"));
        } catch (const DBError&) {
            // The other program may have added it meanwhile.
            if (!columnsOf(QStringLiteral("notes")).contains(QStringLiteral("folder_id")))
                throw;
        }
    }
    // Indexes from before the folder and links columns get a new text table;
    // until then the old one keeps answering searches.
    const QSet<QString> ftsColumns = columnsOf(QStringLiteral("notes_fts"));
    if (!ftsColumns.contains(QStringLiteral("folder")) || !ftsColumns.contains(QStringLiteral("links")))
        index.exec(QString::fromLatin1(kRebuildFTS));
}

// A file with nothing in it yet gets the current layout at once, so only an
// older file is ever migrated. Whether it did (another program may have
// made the file meanwhile: then it says what that program left).
bool createLayout(SQLite& sql)
{
    const auto empty = [&sql] { return sql.query(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1")).isEmpty(); };
    if (!empty())
        return false;
    Transaction transaction(sql);
    if (empty()) {
        sql.exec(QStringLiteral(KESTRIN_NOTES_TABLE KESTRIN_SMALL_TABLES));
        sql.exec(QString::fromLatin1(kNotesText));
        sql.exec(QString::fromLatin1(kChunksTable));
        sql.exec(QString::fromLatin1(kCodeTables));
        sql.exec(QString::fromLatin1(kChunkTriggers));
        sql.execUTF8(kIDEndingIndex);
        sql.execUTF8(kNameIndexes);
        sql.exec(QStringLiteral("PRAGMA user_version=%1").arg(kCodeBlocks));
    }
    transaction.commit();
    return userVersion(sql) >= kCodeBlocks;
}

const QString kWriterVersion = QStringLiteral("writer_version");

// Whether dotted version `a` is newer than `b`, part by part as numbers.
bool isNewer(const QString& a, const QString& b)
{
    const QStringList x = a.split(QLatin1Char('.'));
    const QStringList y = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qlonglong p = i < x.size() ? x[i].toLongLong() : 0;
        const qlonglong q = i < y.size() ? y[i].toLongLong() : 0;
        if (p != q)
            return p > q;
    }
    return false;
}

// The newest Kestrin version that wrote the index, kept in its meta table;
// none for a file that has none or can't be read yet (new, damaged).
std::optional<QString> writerVersion(SQLite& sql)
{
    try {
        const QList<SQLRow> rows = sql.query(QStringLiteral("SELECT v FROM meta WHERE k=?"), {kWriterVersion});
        if (!rows.isEmpty())
            return sql::toText(rows.front().value(0));
    } catch (const DBError&) {
        // No meta table yet, or a file the rest of the opening names as damaged.
    }
    return std::nullopt;
}

} // namespace

NotesDB::NotesDB()
{
    std::lock_guard guard(lock); // open's writes go through the methods that assert it
    open(DataDir::url());
}

NotesDB::NotesDB(const QString& folder)
{
    std::lock_guard guard(lock);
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
    bool current = false;
    std::optional<QString> writer;
    try {
        sql = std::make_unique<SQLite>(path_);
        // An older Kestrin refuses before it changes anything.
        writer = writerVersion(*sql);
        if (writer && isNewer(*writer, QStringLiteral(KESTRIN_VERSION)))
            throw IndexTooNew(*writer);
        // A layout this program doesn't know was made by a newer one, whatever
        // the file says of its writer (an older build may have written last).
        const int layout = userVersion(*sql);
        if (layout > kCodeBlocks)
            throw IndexTooNew(QStringLiteral("index layout %1").arg(layout));
        current = layout >= kCodeBlocks || createLayout(*sql);
        if (!current)
            sql->exec(QString::fromLatin1(kSchema));
    } catch (const DBError& e) {
        if (sql::isDamage(e.sqliteCode()))
            throw IndexDamaged(path_);
        throw;
    }

    // What older indexes lack (an index of the current version has it all:
    // it was brought up to date before its version was set). A file too
    // damaged to read its own schema still opens: the first read names the
    // damage (IndexDamaged), and a sync sets the file aside.
    try {
        if (!current)
            migrate(*sql);
    } catch (const DBError& e) {
        if (!sql::isDamage(e.sqliteCode()))
            qWarning().noquote() << "index: couldn't bring" << path_ << "up to date:" << e.message();
    }

    try {
        sql->execUTF8(kIDEndingIndex);
    } catch (const DBError&) {
        // Lookups by id ending then read the table; nothing else changes.
    }
    // An index of the current version is stored once already.
    if (!current)
        storeOnce();
    addRowStamps();
    addNoteHeads();
    sql->countWrites("notes");
    if (writer != QStringLiteral(KESTRIN_VERSION))
        setMeta(kWriterVersion, QStringLiteral(KESTRIN_VERSION));
    forgetChunks();
}

void NotesDB::keepLogAtClose()
{
    lock.assertHeld();
    sql->keepLogAtClose();
}

void NotesDB::forgetChunks()
{
    index.reset();
    vectors.reset();
    vectorsCount.reset();
}

// --- notes ---------------------------------------------------------------------

bool NotesDB::isDamaged() const { return sql->damaged(); }

std::optional<std::int64_t> NotesDB::dataVersion()
{
    lock.assertHeld();
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("PRAGMA data_version"));
        if (rows.isEmpty())
            return std::nullopt;
        if (const auto* v = std::get_if<std::int64_t>(&rows.front().at(0)))
            return *v;
    } catch (const DBError&) {
    }
    return std::nullopt;
}

bool NotesDB::checkIntegrity()
{
    lock.assertHeld();
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral("PRAGMA quick_check(1)"));
        return !rows.isEmpty() && sql::toText(rows.front().value(0)) == QLatin1String("ok") && !sql->damaged();
    } catch (const DBError&) {
        return false;
    }
}

void NotesDB::setMeta(const QString& key, const QString& value)
{
    lock.assertHeld();
    try {
        sql->query(QStringLiteral("INSERT OR REPLACE INTO meta(k,v) VALUES(?,?)"), {key, value});
    } catch (const DBError&) {
        // Best effort (the caller's work stands): the setting is worked out again next time.
    }
}

void NotesDB::recordMeta(const QString& key, const QString& value)
{
    lock.assertHeld();
    sql->query(QStringLiteral("INSERT OR REPLACE INTO meta(k,v) VALUES(?,?)"), {key, value});
}

std::optional<QString> NotesDB::meta(const QString& key)
{
    lock.assertHeld();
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
    lock.assertHeld();
    try {
        return !sql->query(QStringLiteral("INSERT OR IGNORE INTO meta(k,v) VALUES(?,?) RETURNING k"), {key, value})
                    .isEmpty();
    } catch (const DBError&) {
        return false;
    }
}

QDateTime NotesDB::firstImportDate()
{
    lock.assertNotHeld();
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

QList<NotesDB::Chunk> NotesDB::allChunks()
{
    lock.assertHeld();
    if (index)
        return *index;
    QList<Chunk> chunks;
    try {
        const QList<SQLRow> rows = sql->query(QStringLiteral(
            "SELECT c.note_id, c.lang, s.block, c.detail, c.text, s.slot, b.stride FROM chunks c "
            "LEFT JOIN code_slots s ON s.id = c.id LEFT JOIN code_blocks b ON b.id = s.block ORDER BY c.id"));
        chunks.reserve(rows.size());
        CodeBlocks::Reader codes(*sql);
        for (const SQLRow& row : rows) {
            const QByteArray stored =
                sql::isNull(row.value(6))
                    ? QByteArray()
                    : codes.codes(sql::toInt(row.value(2)), int(sql::toInt(row.value(6))), sql::toInt(row.value(5)));
            const auto v = VectorBlock::restore(stored, sql::toBytes(row.value(3)));
            chunks.append(Chunk{sql::toText(row.value(0)), sql::toText(row.value(1)),
                                v ? QVector<float>(v->begin(), v->end()) : QVector<float>(),
                                sql::toText(row.value(4))});
        }
    } catch (const DBError&) {
        chunks.clear();
    }
    index = chunks;
    return chunks;
}

QList<NotesDB::EmbeddedChunk> NotesDB::storedChunks(const QString& id)
{
    lock.assertHeld();
    // The heads of both layers as store() makes them: a vector of one
    // dimension has one byte of each past its head.
    static const auto heads = [] {
        const float one = 1.0f;
        const VectorBlock::Stored s = VectorBlock::store(&one, 1);
        return std::pair(s.codes.size() - 1, s.detail.size() - 1);
    }();
    QList<EmbeddedChunk> out;
    const QList<SQLRow> rows =
        sql->query(QStringLiteral("SELECT c.lang, c.text, c.detail, s.block, s.slot, b.stride FROM chunks c "
                                  "JOIN code_slots s ON s.id = c.id JOIN code_blocks b ON b.id = s.block "
                                  "WHERE c.note_id = ? ORDER BY c.idx"),
                   {id});
    if (rows.isEmpty())
        return out;
    CodeBlocks::Reader codes(*sql);
    for (const SQLRow& row : rows) {
        VectorBlock::Stored stored{
            codes.codes(sql::toInt(row.value(3)), int(sql::toInt(row.value(5))), sql::toInt(row.value(4))),
            sql::toBytes(row.value(2))};
        const qsizetype n = stored.codes.size() - heads.first;
        if (n <= 0 || stored.detail.size() != heads.second + n)
            continue;
        const std::optional<std::vector<float>> v = VectorBlock::restore(stored.codes, stored.detail);
        if (!v)
            continue;
        out.append({sql::toText(row.value(0)), sql::toText(row.value(1)), QVector<float>(v->begin(), v->end()),
                    std::move(stored)});
    }
    return out;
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
