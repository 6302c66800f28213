// The generated fixture library and its golden files.
#include "support/SyntheticIndex.h"

#include "BuildPaths.h"

#include "base/Settings.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentMap>

#include <mutex>

namespace kestrin::test {

const bench::SyntheticLibrary& fixtureLibrary()
{
    static const bench::SyntheticLibrary library = bench::SyntheticLibrary::generate(300, 22);
    return library;
}

QStringList fixtureTags(int i)
{
    if (i % 7 != 0)
        return {};
    return i % 2 == 0 ? QStringList{QStringLiteral("weekly"), QStringLiteral("Archive")}
                      : QStringList{QStringLiteral("todo")};
}

namespace {

void indexLibrary(const QString& folder)
{
    NotesDB db(folder);
    const QList<RawNote> notes = fixtureLibrary().rawNotes();
    // What indexNote does, note by note in library order, with each note's
    // vectors made on every core first: the same index, in a fraction of the
    // time every test program that uses it would wait.
    const bool enrich = Settings::shared().boolValue(QStringLiteral("links.enrich"), false);
    const QList<NotesDB::NoteVersion> versions = QtConcurrent::blockingMapped<QList<NotesDB::NoteVersion>>(
        notes, [&db, enrich](const RawNote& note) { return Indexer::prepareNote(note, db, enrich); });
    std::lock_guard guard(db.lock);
    for (const NotesDB::NoteVersion& version : versions)
        db.upsertLatest(version);
    for (int i = 0; i < notes.size(); ++i)
        if (const QStringList tags = fixtureTags(i); !tags.isEmpty())
            db.setTags(notes[i].id, tags);
    db.setMeta(QStringLiteral("last_sync"), QStringLiteral("2025-07-01T00:00:00Z"));
}

// The index made by this very test program (the indexing code is linked into
// it) from these model files: the library and its dates are fixed, so it is
// the same index every time.
QString preparedName()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFileInfoList files{QFileInfo(QCoreApplication::applicationFilePath())};
    files += QDir(shareDir() + QStringLiteral("/sentence-model")).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& f : files)
        hash.addData(QStringLiteral("%1 %2 %3\n")
                         .arg(f.absoluteFilePath())
                         .arg(f.size())
                         .arg(f.lastModified().toMSecsSinceEpoch())
                         .toUtf8());
    return QStringLiteral("fixture-index-%1-%2")
        .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
             QString::fromLatin1(hash.result().toHex().left(16)));
}

// The prepared index, made by the first test that needs it; programs running
// side by side each make one and the first to finish keeps its own. Empty
// when the build's fixtures folder can't hold it.
QString preparedIndex()
{
    static const QString prepared = [] {
        const QString base = QStringLiteral(KESTRIN_BINARY_DIR "/tests/fixtures");
        const QString name = preparedName();
        const QString path = base + u'/' + name;
        if (QFileInfo::exists(path + QStringLiteral("/notes.sqlite")))
            return path;
        const QString scratch = QStringLiteral("%1/.%2-%3").arg(base, name).arg(QCoreApplication::applicationPid());
        QDir(scratch).removeRecursively();
        if (!QDir().mkpath(scratch))
            return QString();
        indexLibrary(scratch);
        if (!QDir().rename(scratch, path)) // another program was first
            QDir(scratch).removeRecursively();
        // Those of this program's earlier builds are of no further use.
        const QString program = name.section(u'-', 0, -2);
        for (const QString& old :
             QDir(base).entryList({program + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
            if (old != name)
                QDir(base + u'/' + old).removeRecursively();
        return QFileInfo::exists(path + QStringLiteral("/notes.sqlite")) ? path : QString();
    }();
    return prepared;
}

} // namespace

void buildFixtureIndex(const QString& folder)
{
    const QString prepared = preparedIndex();
    if (!prepared.isEmpty() && copyFolder(prepared, folder))
        return;
    // Not there, or taken away halfway by a newer build of this program.
    QDir(folder).removeRecursively();
    indexLibrary(folder);
}

bool writingFixtures() { return qEnvironmentVariableIntValue("KESTRIN_WRITE_FIXTURES") == 1; }

QJsonObject readFixture(const QString& name)
{
    QFile f(testDataDir() + u'/' + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

void writeFixture(const QString& name, const QJsonObject& content)
{
    QFile f(testDataDir() + u'/' + name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QJsonDocument(content).toJson(QJsonDocument::Indented));
}

} // namespace kestrin::test
