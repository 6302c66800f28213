// Decoding the bulk read's reply alone, paired with the decoding it replaced:
// the one-pass reader fed in the pieces a pipe delivers (64 KiB) and given the
// whole reply, each against QJsonDocument with RawNote::fromJson, on the real
// reply kestrin-notes-host prints for a generated library of each size.
//
//   bench_reply_decode [--notes=2000,10000] [--rounds=9]
#include "BenchSupport.h"
#include "BuildPaths.h"
#include "SyntheticLibrary.h"

#include "notes/bridge/NotesHost.h"
#include "notes/bridge/NotesImporter.h"
#include "notes/bridge/RawNoteJSON.h"
#include "notes/bridge/RawNoteListDecoder.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

using namespace kestrin;
using namespace kestrin::bench;

namespace {

// The host's reply for a generated library of `notes` notes.
QByteArray hostReply(int notes, const QString& scratch)
{
    const QString store = scratch + QStringLiteral("/decode-host-%1/notes.json").arg(notes);
    QDir().mkpath(QFileInfo(store).absolutePath());
    QSaveFile f(store);
    const QByteArray bytes = SyntheticLibrary::generate(notes, 4242).hostStore();
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return {};
    qputenv("KESTRIN_NOTES_HOST_STORE", store.toUtf8());
    const QByteArray bulkRequest = QByteArrayLiteral("{\"op\":\"bulk\"}");
    const NotesHost::Result r = await(NotesHost::run(bulkRequest));
    return r.exitCode == 0 ? r.out : QByteArray();
}

bool measure(int notes, int rounds, const QString& scratch)
{
    const QByteArray reply = hostReply(notes, scratch);
    if (reply.isEmpty()) {
        std::fprintf(stderr, "the host gave no reply for %d notes\n", notes);
        return false;
    }
    const QList<RawNote> expected = RawNoteJSON::decodeListByDocument(reply);
    bool same = true, onePass = true;
    const Side pieces = inProcess(QStringLiteral("the one-pass reader, fed 64 KiB at a time"), [&] {
        RawNoteListDecoder decoder;
        for (qsizetype at = 0; at < reply.size(); at += 65536)
            decoder.feed(QByteArrayView(reply).sliced(at, std::min<qsizetype>(65536, reply.size() - at)));
        decoder.close();
        onePass = onePass && decoder.isComplete();
        same = same && decoder.finish().size() == expected.size();
    });
    const Side whole = inProcess(QStringLiteral("the one-pass reader, the whole reply"),
                                 [&] { same = same && RawNoteJSON::decodeList(reply) == expected; });
    const Side document = inProcess(QStringLiteral("QJsonDocument and RawNote::fromJson"), [&] {
        same = same && RawNoteJSON::decodeListByDocument(reply).size() == expected.size();
    });
    printMachine();
    std::printf("reply of %d notes: %.1f MB\n\n", notes, reply.size() / 1e6);
    pairedRuns(QStringLiteral("decoding %1 notes in pieces").arg(notes), pieces, document, rounds);
    pairedRuns(QStringLiteral("decoding %1 notes whole").arg(notes), whole, document, rounds);
    if (!same || !onePass)
        std::fprintf(stderr, "the one-pass reader %s\n", same ? "fell back on the host's reply" : "gave other notes");
    return same && onePass;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString scratch = scratchFolder();
    QList<int> sizes{2000, 10000};
    int rounds = 9;
    readSizesAndRounds(app.arguments().mid(1), sizes, rounds);
    if (!useBuiltNotesHost())
        return 1;
    bool ok = true;
    for (int notes : sizes)
        ok = measure(notes, rounds, scratch) && ok;
    return ok ? 0 : 1;
}
