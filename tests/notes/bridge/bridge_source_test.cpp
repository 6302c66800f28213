// The host's own store keeps HTML, not a note's own text: it serves no source
// and refuses a write of one, changing nothing (the folder's side is in
// tests/notes/folder/note_source_test.cpp).
#include "notes/bridge/BridgeFixture.h"
#include "notes/bridge/NotesHostError.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace kestrin {
namespace {

// Requests are sent straight to the host program, with no bridge between, and its exit code,
// output and error line are checked as they stand. The store file is read before the first request
// and after the last, so a change made by any of them would show.
class StoreSource : public test::BridgeFixture {
protected:
    test::ProcessResult request(const QJsonObject& json) const
    {
        // The request goes in on standard input. The environment is taken afresh at each call, so
        // variables set by then reach the host.
        return test::runProgram(test::programPath("kestrin-notes-host"), {}, QProcessEnvironment::systemEnvironment(),
                                QJsonDocument(json).toJson(QJsonDocument::Compact));
    }
    QByteArray store() const
    {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(StoreSource, ServesNoSourceAndRefusesToWriteOne)
{
    writeStore({note("n1", "f-notes", "<div>One https://x.com</div>")});
    const QByteArray before = store();

    const test::ProcessResult read = request({{"op", "read"}, {"id", "n1"}});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // QJsonObject gives its keys sorted, so this also rules out any further key, such as a source.
    EXPECT_EQ(QJsonDocument::fromJson(read.out).object().keys(), (QStringList{"html", "modified"}));

    // Asking for sources succeeds with an empty list, even though "n2" isn't in the store.
    const test::ProcessResult sources = request({{"op", "sources"}, {"ids", QJsonArray{"n1", "n2"}}});
    EXPECT_EQ(sources.exitCode, 0) << sources.err.toStdString();
    EXPECT_EQ(sources.out, "[]\n");

    // Both forms are refused: a source text given outright, and a request to linkify.
    for (const QJsonObject& write : {QJsonObject{{"op", "set"}, {"id", "n1"}, {"source", "One"}, {"revision", "0"}},
                                     QJsonObject{{"op", "set"}, {"id", "n1"}, {"linkify", true}, {"revision", "0"}}}) {
        const test::ProcessResult r = request(write);
        EXPECT_EQ(r.exitCode, 1);
        const std::optional<NotesHostError> failure = NotesHostError::fromLine(r.err);
        ASSERT_TRUE(failure) << r.err.toStdString();
        EXPECT_EQ(failure->kind(), NotesHostError::Kind::badRequest) << r.err.toStdString();
    }
    // A note that isn't there is still not found.
    const test::ProcessResult missing = request({{"op", "set"}, {"id", "n9"}, {"source", "One"}, {"revision", "0"}});
    // The same request shape gave badRequest for "n1", so a missing note is reported ahead of the
    // refusal.
    EXPECT_EQ(NotesHostError::fromLine(missing.err)->kind(), NotesHostError::Kind::notFound);
    EXPECT_EQ(store(), before);
}

} // namespace
} // namespace kestrin
