// kestrin-notes-host as a program: one request on standard input, the
// doctor's probe, requests it refuses (and how it says so), importing notes,
// and several processes sharing one store.
#include "base/Pace.h"
#include "notes/Sync.h"
#include "notes/bridge/BridgeFixture.h"
#include "notes/bridge/DemoLibrary.h"
#include "notes/bridge/NotesBridge.h"
#include "notes/bridge/NotesHostError.h"
#include "notes/bridge/NotesImporter.h"
#include "notes/bridge/RawNoteJSON.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>

#include <csignal>

namespace kestrin {
namespace {

using test::BridgeFixture;

// Runs the host program directly, without the bridge or its gate, on the store and switches that
// the base fixture puts in the environment.
class NotesHost : public BridgeFixture {
protected:
    test::ProcessResult host(const QStringList& args) const
    {
        return test::runProgram(test::programPath("kestrin-notes-host"), args);
    }
    // The environment is read at the time of the call, so switches set with qputenv earlier in a
    // test reach the host.
    test::ProcessResult request(const QByteArray& json) const
    {
        return test::runProgram(test::programPath("kestrin-notes-host"), {}, QProcessEnvironment::systemEnvironment(),
                                json);
    }
};

TEST_F(NotesHost, AnswersTheDoctorsProbeWithTheNumberOfFolders)
{
    // An empty note list still writes the folders Notes and Work, which is where the 2 in the
    // reply comes from.
    writeStore({});
    test::ProcessResult r = request(R"({"op":"probe"})");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "{\"folders\":2}\n");

    // The failure is tied to the probe op and lasts for every run. Only the start of the error
    // line is compared, which leaves the message's wording open.
    failWith("denied", "always", "probe");
    r = request(R"({"op":"probe"})");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith(R"({"error":"denied","message":")")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

// Every refusal is one failure line of its kind on standard error, status 1;
// nothing on standard output and nothing changed.
TEST_F(NotesHost, RefusesRequestsItDoesNotUnderstandByKind)
{
    writeStore({note("n1", "f-notes", "<div>One</div>")});
    // The raw bytes are kept, not the parsed notes, so that a refused request which altered the
    // file in any way shows up at the end.
    const QByteArray before = [&] {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The rows go from input that isn't JSON, through wrong shapes and field types, to well-formed
    // requests for something absent. Note n1 does exist, but in f-notes, so asking for it with
    // f-work gives notFound: a folder id that doesn't match rules the note out.
    const struct {
        const char* request;
        NotesHostError::Kind kind;
        const char* says;
    } cases[] = {
        {"", NotesHostError::Kind::badRequest, "isn't JSON"},
        {"const N = Application(\"Notes\"); N.notes()", NotesHostError::Kind::badRequest, "isn't JSON"},
        {"[1,2]", NotesHostError::Kind::badRequest, "isn't a JSON object"},
        {R"({"id":"n1"})", NotesHostError::Kind::badRequest, "\"op\" must be text"},
        {R"({"op":5})", NotesHostError::Kind::badRequest, "\"op\" must be text"},
        {R"({"op":"frobnicate"})", NotesHostError::Kind::badRequest, "unknown op frobnicate"},
        {R"({"op":"read"})", NotesHostError::Kind::badRequest, "\"id\" must be text"},
        {R"({"op":"set","id":"n1","html":7})", NotesHostError::Kind::badRequest, "\"html\" must be text"},
        {R"({"op":"sources","ids":"n1"})", NotesHostError::Kind::badRequest, "must be a list of text"},
        {R"({"op":"show","id":"n1"})", NotesHostError::Kind::badRequest, "unknown op show"},
        {R"({"op":"read","id":"n9"})", NotesHostError::Kind::notFound, "no note"},
        {R"({"op":"read","id":"n1","folderId":"f-work"})", NotesHostError::Kind::notFound, "no note"},
        {R"({"op":"create","folderId":"f-gone","html":"<div>x</div>"})", NotesHostError::Kind::notFound, "no folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const test::ProcessResult r = request(c.request);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.endsWith('\n'));
        // Together with the newline at the end, a count of one means the whole output is a single
        // line.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        const std::optional<NotesHostError> failure = NotesHostError::fromLine(r.err);
        // Must stop the test, since the optional is dereferenced just below; the remaining rows
        // are then not tried.
        ASSERT_TRUE(failure) << r.err.toStdString();
        EXPECT_EQ(failure->kind(), c.kind) << r.err.toStdString();
        EXPECT_TRUE(failure->message().contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    QFile f(storePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    // Arguments are no way in: only its own words.
    const test::ProcessResult usage = host({"-l", "JavaScript", "-e", "Application(\"Notes\").notes()"});
    // Status 2 marks a wrong command line, as against 1 for a refused request.
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.err.startsWith("usage: kestrin-notes-host")) << usage.err.toStdString();

    const test::ProcessResult ours = request(R"({"op":"read","id":"n1"})");
    EXPECT_EQ(ours.exitCode, 0) << ours.err.toStdString();
    // The modified time depends on when the store was written, so only the text on either side of
    // it is compared.
    EXPECT_TRUE(ours.out.startsWith(R"({"html":"<div>One</div>","modified":")"));
    EXPECT_TRUE(ours.out.endsWith("\"}\n"));
}

// A host that never answers is ended after its limit, and the failure says
// so: a request about one note after two minutes, the read of the whole
// library after ten (shortened here). The hold switch keeps the host from
// answering for as long as its file exists; no run it held is left behind.
TEST_F(NotesHost, AHungHostIsEndedAfterItsLimitAndSaysSo)
{
    writeStore({note("n1", "f-notes", "<div>One</div>")});
    const QString hold = dir.file("hold");
    // The temporary closes the file straight away and leaves it empty; its existence is all that
    // counts.
    QFile(hold).open(QIODevice::WriteOnly);
    qputenv("KESTRIN_NOTES_HOST_HOLD", hold.toUtf8());
    // The scale shortens the wait but not the wording: the messages expected below still name 2
    // and 10 minutes.
    Pace::setScale(0.005);
    // Runs on every way out of the test. The hold switch isn't in the fixture's list of variables,
    // so TearDown doesn't clear it, and the scale would otherwise carry over to later tests in
    // this process.
    const auto restore = qScopeGuard([] {
        Pace::setScale(0);
        qunsetenv("KESTRIN_NOTES_HOST_HOLD");
    });
    const QString program = test::programPath("kestrin-notes-host");
    // Turns the outcome into text, so that a task which unexpectedly succeeds fails the comparison
    // with "no failure" instead of passing unnoticed.
    const auto failure = [](auto&& task) {
        try {
            test::sync(std::move(task));
        } catch (const std::exception& e) {
            return describe(e);
        }
        return QStringLiteral("no failure");
    };
    EXPECT_EQ(failure(NotesBridge::read(ref("n1"))),
              "the notes host didn't answer in 2 minutes and was ended: " + program);
    EXPECT_EQ(failure(NotesImporter::readAll()),
              "the notes host didn't answer in 10 minutes and was ended: " + program);

    // The log has a "held" line besides "start" and "end"; one is expected from the single read
    // and one from the bulk read.
    QList<qint64> held;
    for (const test::HostRun& r : runs())
        if (r.event == QLatin1String("held"))
            held.append(r.pid);
    EXPECT_EQ(held.size(), 2);
    // Signal 0 sends nothing and only asks whether the process exists. One that has ended but
    // hasn't been reaped still counts as existing, so the bridge must have collected it too.
    for (const qint64 pid : held)
        EXPECT_NE(::kill(pid_t(pid), 0), 0) << "run " << pid << " is still there";
    EXPECT_TRUE(QFile::exists(hold)) << "ended by the limit, not let go";
}

// The text is 8 characters repeated 200000 times, about 1.6 million against a limit of 131072
// bytes, so it can only arrive through standard input.
TEST_F(NotesHost, TakesTheRequestOnStandardInput)
{
    // A note far larger than one command-line argument may be (128 KiB).
    const QString big = "<div>" + QString("harbour ").repeated(200000) + "</div>";
    writeStore({note("n1", "f-notes", "<div>One</div>")});
    const QByteArray request =
        QJsonDocument(QJsonObject{{"op", "append"}, {"id", "n1"}, {"html", big}}).toJson(QJsonDocument::Compact);
    // The local variable hides the method of the same name, hence the explicit this.
    const test::ProcessResult r = this->request(request);
    EXPECT_EQ(r.exitCode, 0) << r.err.left(300).toStdString();
    EXPECT_EQ(storedNotes()[0].toObject().value("html").toString(), "<div>One</div>" + big);

    // Through the bridge, the same way.
    const RawNote appended = test::sync(NotesBridge::append(ref("n1"), big));
    EXPECT_EQ(appended.id, "n1");
    // The second append lands on the result of the first, so the big text now stands there twice.
    EXPECT_EQ(storedNotes()[0].toObject().value("html").toString(), "<div>One</div>" + big + big);
}

TEST_F(NotesHost, ImportsTheSampleLibraryForTheBulkRead)
{
    const test::ProcessResult r = host({"--import", *DemoLibrary::demoLibraryURL()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The sample is decoded again straight from its file, to give the expected values
    // independently of the store.
    const QList<DemoLibrary::SampleItem> sample = DemoLibrary::decodeSample([] {
        QFile f(*DemoLibrary::demoLibraryURL());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    const QList<RawNote> all = test::sync(NotesImporter::readAll());
    ASSERT_EQ(all.size(), sample.size());
    // Compared index by index, so the import and the bulk read must also keep the order of the
    // file.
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
        // A failed assertion leaves only this lambda, not the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    };
    // In a raw string the \n stays two characters, which JSON then reads as a line break inside
    // the body.
    const QByteArray one = R"([{"title":"Plan","body":"Plan\nBuy milk","folder":"Work"}])";
    write(one);
    test::ProcessResult r = host({"--import", file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("Imported 1 note into ")) << r.out.toStdString();
    r = host({"--import", file});
    EXPECT_TRUE(r.out.startsWith("Imported 0 notes into ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(". 1 was already there.\n")) << r.out.toStdString();

    // The first entry is the one already imported. The next differs only in folder, the third only
    // in text, the last in title and text, so 3 are added and 1 is skipped. Home isn't among the
    // folders the store was written with.
    write(R"([{"title":"Plan","body":"Plan\nBuy milk","folder":"Work"},
              {"title":"Plan","body":"Plan\nBuy milk","folder":"Home"},
              {"title":"Plan","body":"Plan\nBuy oat milk","folder":"Work"},
              {"title":"Planning","body":"Buy milk","folder":"Work"}])");
    r = host({"--import", file});
    EXPECT_TRUE(r.out.startsWith("Imported 3 notes into ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith(". 1 was already there.\n")) << r.out.toStdString();
    // One note from the first import plus three from the last.
    EXPECT_EQ(test::sync(NotesImporter::readAll()).size(), 4);
}

TEST_F(NotesHost, ProcessesRunningAtOnceShareTheStoreWithoutLosingChanges)
{
    writeStore({});
    // Held by pointer because a QProcess can be neither copied nor moved.
    std::vector<std::unique_ptr<QProcess>> running;
    // All eight are started before the first is waited for, so they can be alive together. The
    // gate doesn't order them, as it serves only the bridge's own calls; the host has to keep the
    // store consistent itself.
    for (int i = 0; i < 8; ++i) {
        auto p = std::make_unique<QProcess>();
        const QString json = QString(R"({"op":"create","folderId":"f-work","html":"<div>Note %1</div>"})").arg(i);
        p->start(test::programPath("kestrin-notes-host"), QStringList());
        p->write(json.toUtf8());
        // Gives the host the end of its input once the buffered request has been written.
        p->closeWriteChannel();
        running.push_back(std::move(p));
    }
    QSet<QString> ids;
    for (auto& p : running) {
        ASSERT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        ids.insert(RawNoteJSON::decode(p->readAllStandardOutput()).id);
    }
    // Both counts are needed: two processes handing out the same id would shrink the set, while
    // one overwriting another's change would leave fewer than eight notes stored.
    EXPECT_EQ(ids.size(), 8);
    EXPECT_EQ(storedNotes().size(), 8);
}

} // namespace
} // namespace kestrin
