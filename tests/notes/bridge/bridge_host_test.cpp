// kestrin-notes-host as a program: osascript's arguments, the doctor's probe,
// scripts it refuses, importing notes, and several processes sharing one store.
#include "notes/Sync.h"
#include "notes/bridge/BridgeFixture.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesImporter.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

namespace kestrin {
namespace {

using test::BridgeFixture;

class NotesHost : public BridgeFixture {
protected:
    test::ProcessResult host(const QStringList& args) const
    {
        return test::runProgram(test::programPath("kestrin-notes-host"), args);
    }
};

TEST_F(NotesHost, AnswersTheDoctorsProbeWithTheNumberOfFolders)
{
    writeStore({});
    const QStringList probe{"-l", "JavaScript", "-e", "Application(\"Notes\").folders().length"};
    test::ProcessResult r = host(probe);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "2\n");

    failWith("denied", "always", "probe");
    r = host(probe);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("(-1743)")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(NotesHost, RunsOnlyOurOwnScripts)
{
    writeStore({note("n1", "f-notes", "<div>One</div>")});
    QString altered = NotesBridge::script;
    altered.replace("300000", "900000");
    const QString json = R"({"op":"read","id":"n1"})";
    for (const QStringList& args : {QStringList{"-l", "JavaScript", "-e", altered, json},
                                    QStringList{"-l", "JavaScript", "-e", "Application(\"Notes\").notes()"},
                                    QStringList{"-l", "AppleScript", "-e", NotesBridge::script, json}}) {
        const test::ProcessResult r = host(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.startsWith("execution error: ")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    const test::ProcessResult usage = host({"-l", "JavaScript"});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_TRUE(usage.err.startsWith("usage: osascript")) << usage.err.toStdString();

    const test::ProcessResult ours = host({"-l", "JavaScript", "-e", NotesBridge::script, json});
    EXPECT_EQ(ours.exitCode, 0) << ours.err.toStdString();
    EXPECT_TRUE(ours.out.startsWith(R"({"html":"<div>One</div>","modified":")"));
    EXPECT_TRUE(ours.out.endsWith("\"}\n"));
}

TEST_F(NotesHost, TakesTheRequestOnStandardInput)
{
    // A note far larger than one command-line argument may be (128 KiB).
    const QString big = "<div>" + QString("harbour ").repeated(200000) + "</div>";
    writeStore({note("n1", "f-notes", "<div>One</div>")});
    const QByteArray request =
        QJsonDocument(QJsonObject{{"op", "append"}, {"id", "n1"}, {"html", big}}).toJson(QJsonDocument::Compact);
    const test::ProcessResult r =
        test::runProgram(test::programPath("kestrin-notes-host"), {"-l", "JavaScript", "-e", NotesBridge::script},
                         QProcessEnvironment::systemEnvironment(), request);
    EXPECT_EQ(r.exitCode, 0) << r.err.left(300).toStdString();
    EXPECT_EQ(storedNotes()[0].toObject().value("html").toString(), "<div>One</div>" + big);

    // Through the bridge, the same way.
    const RawNote appended = test::sync(NotesBridge::append(ref("n1"), big));
    EXPECT_EQ(appended.id, "n1");
    EXPECT_EQ(storedNotes()[0].toObject().value("html").toString(), "<div>One</div>" + big + big);
}

TEST_F(NotesHost, ImportsTheSampleLibraryForTheBulkRead)
{
    const test::ProcessResult r = host({"--import", *DemoLibrary::demoLibraryURL()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<DemoLibrary::SampleItem> sample = DemoLibrary::decodeSample([] {
        QFile f(*DemoLibrary::demoLibraryURL());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    const QList<RawNote> all = test::sync(NotesImporter::readAll());
    ASSERT_EQ(all.size(), sample.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].title, sample[i].title);
        EXPECT_EQ(all[i].folder, sample[i].folder);
        EXPECT_TRUE(all[i].body.startsWith(sample[i].title + "\n")) << all[i].title.toStdString();
    }
}

// Importing a file twice adds its notes once; a note that differs in folder,
// title or text from every note there is imported.
TEST_F(NotesHost, ImportingAgainSkipsNotesAlreadyThereAndCountsInWords)
{
    writeStore({});
    const QString file = dir.file("import.json");
    const auto write = [&file](const QByteArray& json) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    };
    const QByteArray one = R"([{"title":"Plan","body":"Plan\nBuy milk","folder":"Work"}])";
    write(one);
    test::ProcessResult r = host({"--import", file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Imported 1 note into ")) << r.out.toStdString();
    r = host({"--import", file});
    EXPECT_TRUE(r.out.startsWith("Imported 0 notes into ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(". 1 was already there.\n")) << r.out.toStdString();

    write(R"([{"title":"Plan","body":"Plan\nBuy milk","folder":"Work"},
              {"title":"Plan","body":"Plan\nBuy milk","folder":"Home"},
              {"title":"Plan","body":"Plan\nBuy oat milk","folder":"Work"},
              {"title":"Planning","body":"Buy milk","folder":"Work"}])");
    r = host({"--import", file});
    EXPECT_TRUE(r.out.startsWith("Imported 3 notes into ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(". 1 was already there.\n")) << r.out.toStdString();
    EXPECT_EQ(test::sync(NotesImporter::readAll()).size(), 4);
}

TEST_F(NotesHost, ProcessesRunningAtOnceShareTheStoreWithoutLosingChanges)
{
    writeStore({});
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < 8; ++i) {
        auto p = std::make_unique<QProcess>();
        const QString json = QString(R"({"op":"create","folderId":"f-work","html":"<div>Note %1</div>"})").arg(i);
        p->start(test::programPath("kestrin-notes-host"), {"-l", "JavaScript", "-e", NotesBridge::script, json});
        running.push_back(std::move(p));
    }
    QSet<QString> ids;
    for (auto& p : running) {
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        ids.insert(RawNoteJSON::decode(p->readAllStandardOutput()).id);
    }
    EXPECT_EQ(ids.size(), 8);
    EXPECT_EQ(storedNotes().size(), 8);
}

} // namespace
} // namespace kestrin
