// The generated fixture library and its golden files.
#include "support/SyntheticIndex.h"

#include "base/Settings.h"
#include "notes/index/Indexer.h"
#include "notes/index/NotesDB.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentMap>
#include <QJsonDocument>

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

void buildFixtureIndex(const QString& folder)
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

bool writingFixtures()
{
    return qEnvironmentVariableIntValue("KESTRIN_WRITE_FIXTURES") == 1;
}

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
