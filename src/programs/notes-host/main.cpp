// kestrin-notes-host: serves the notes library to Kestrin's programs, one
// request per run: a JSON object {"op": ..., arguments...} on standard input,
// answered with one JSON value and a line feed on standard output (status 0),
// or one failure line {"error": KIND, "message": ...} on standard error
// (status 1; see notes/bridge/NotesHostError.h). Status 2: the host itself
// failed (its store can't be locked, a fault setting it doesn't know), with
// its reason on standard error. The requests are listed in ARCHITECTURE.md.
// See HostFaults.h for the failures tests can ask for.
//
// The library is the notes folder when one is configured (KESTRIN_NOTES_FOLDER,
// else the notesFolder setting), else the host's own store.
//
// Also: --import FILE adds notes to the library (the sample library's format,
// {"notes": [{title, text, folder, daysAgo}]}, or a list of {title, body,
// folder, created, modified}); --store-path prints where the library is.
#include "FolderLibrary.h"
#include "HostFaults.h"
#include "HostLibrary.h"
#include "HostRequest.h"
#include "StoreLibrary.h"

#include "base/Error.h"
#include "base/HeapReserve.h"
#include "base/WriteAll.h"
#include "text/Dates.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/bridge/NotesHostError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <unistd.h>

using namespace kestrin::notes_host;
using kestrin::NotesHostError;

namespace {

const char* const kUsage = "usage: kestrin-notes-host < REQUEST\n"
                           "       kestrin-notes-host --import FILE\n"
                           "       kestrin-notes-host --store-path\n";

void writeOut(FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// One line per start and end of a run, for tests that check order and timing.
// A run on a notes folder adds how many files it read and rendered.
void logLine(const QString& event, const QString& op, int status = 0, int rendered = -1)
{
    const QString path = qEnvironmentVariable("KESTRIN_NOTES_HOST_LOG");
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!kestrin::openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Append))
        return;
    QString line =
        QStringLiteral("%1 %2 %3 %4").arg(QDateTime::currentMSecsSinceEpoch()).arg(event).arg(::getpid()).arg(op);
    if (event == QLatin1String("end"))
        line += QLatin1Char(' ') + QString::number(status);
    if (rendered >= 0)
        line += QStringLiteral(" rendered=") + QString::number(rendered);
    f.write((line + QLatin1Char('\n')).toUtf8());
}

// Everything on standard input: the request.
QByteArray standardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

// The failure a fault switch makes the run report.
struct FaultFired {
    QByteArray line;
};

std::unique_ptr<NotesLibrary> openLibrary(const QString& folder, const QString& op)
{
    if (folder.isEmpty())
        return std::make_unique<StoreLibrary>(HostLibrary::defaultPath());
    // What the host keeps of the folder lives in Kestrin's data folder.
    auto library = std::make_unique<FolderLibrary>(folder, HostLibrary::folderStateRoot());
    if (const std::optional<QString> hold = holdFile(); hold && holdsAtWrite())
        library->setBeforeWrite([file = *hold, op] {
            logLine(QStringLiteral("held"), op);
            holdWhile(file);
        });
    return library;
}

int serve(const HostRequest& request, const QString& folder)
{
    const QString op = request.op();
    logLine(QStringLiteral("start"), op);

    int status = 0;
    int rendered = -1;
    try {
        const std::optional<Fault> fault = configuredFault();
        const int delay = qEnvironmentVariableIntValue("KESTRIN_NOTES_HOST_DELAY_MS");
        if (delay > 0)
            QThread::msleep(ulong(delay));
        request.check();

        QByteArray reply;
        {
            std::unique_ptr<NotesLibrary> library = openLibrary(folder, op);
            const bool failNow = fault && fires(*fault, op, countsFile(folder));
            if (failNow && !fault->after)
                throw FaultFired{fault->line};
            try {
                reply = answer(request, *library);
            } catch (const NotesHostError&) {
                rendered = library->rendered();
                library->save(); // what the run learnt of the library still holds
                throw;
            }
            rendered = library->rendered();
            library->save();
            if (failNow)
                throw FaultFired{fault->line};
        }
        // Past the library's lock: other runs go on while this one is held.
        if (const std::optional<QString> hold = holdFile(); hold && !holdsAtWrite()) {
            logLine(QStringLiteral("held"), op);
            holdWhile(*hold);
        }
        if (qEnvironmentVariableIsSet("KESTRIN_NOTES_HOST_REPLY"))
            reply = qgetenv("KESTRIN_NOTES_HOST_REPLY");
        // Not `reply + '\n'`: a whole read's reply is hundreds of megabytes.
        reply += '\n';
        writeOut(stdout, reply);
    } catch (const FaultFired& f) {
        writeOut(stderr, f.line + '\n');
        status = 1;
    } catch (const NotesHostError& e) {
        writeOut(stderr, e.line() + '\n');
        status = 1;
    } catch (const std::exception& e) {
        writeOut(stderr, QByteArray("kestrin-notes-host: ") + e.what() + '\n');
        status = 2;
    }
    logLine(QStringLiteral("end"), op, status, rendered);
    return status;
}

int importNotes(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        writeOut(stderr, QStringLiteral("kestrin-notes-host: can't read %1: %2\n").arg(file, f.errorString()).toUtf8());
        return 2;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    const bool sample = doc.isObject() && doc.object().value("notes").isArray();
    if (!sample && !doc.isArray()) {
        writeOut(stderr, "kestrin-notes-host: the file holds neither {\"notes\": [...]} nor a list of notes\n");
        return 2;
    }
    const QJsonArray items = sample ? doc.object().value("notes").toArray() : doc.array();
    HostLibrary library(HostLibrary::defaultPath());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A note already in the library (same folder, title and text) is not
    // imported again: importing a file twice adds nothing the second time.
    const auto key = [](const QString& folderId, const QString& html) {
        const QString text = HostLibrary::plainText(html);
        return folderId + QChar(0x1f) + HostLibrary::derivedNameOfText(text) + QChar(0x1f) + text;
    };
    QSet<QString> present;
    for (const HostNote& n : library.notes)
        present.insert(key(n.folderId, n.html));
    int added = 0;
    int skipped = 0;
    for (const QJsonValue& v : items) {
        const QJsonObject o = v.toObject();
        QString folderName = o.value("folder").toString();
        if (folderName.isEmpty())
            folderName = QStringLiteral("Notes");
        QString plain;
        QDateTime created = now;
        QDateTime modified = now;
        if (sample) {
            plain = o.value("title").toString() + QLatin1Char('\n') + o.value("text").toString();
            modified = now.addDays(-o.value("daysAgo").toInteger());
            created = modified;
        } else {
            plain = o.value("body").toString();
            const QString title = o.value("title").toString();
            if (!title.isEmpty() && !plain.startsWith(title))
                plain = title + QLatin1Char('\n') + plain;
            if (const auto d = kestrin::text::parseISO8601(o.value("modified").toString()))
                modified = *d;
            created = modified;
            if (const auto d = kestrin::text::parseISO8601(o.value("created").toString()))
                created = *d;
        }
        if (plain.trimmed().isEmpty())
            continue;
        HostFolder* folder = library.folderByName(folderName);
        const QString folderId = folder ? folder->id : library.addFolder(folderName).id;
        const QString html = kestrin::NoteHTML::fromPlainText(plain, true);
        if (present.contains(key(folderId, html))) {
            ++skipped;
            continue;
        }
        present.insert(key(folderId, html));
        library.addNote(folderId, html, created, modified);
        ++added;
    }
    library.save();
    QString said = QStringLiteral("Imported %1 %2 into %3.")
                       .arg(added)
                       .arg(added == 1 ? QStringLiteral("note") : QStringLiteral("notes"), library.path());
    if (skipped > 0)
        said += QStringLiteral(" %1 %2 already there.")
                    .arg(skipped)
                    .arg(skipped == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    writeOut(stdout, (said + QLatin1Char('\n')).toUtf8());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Read once: the run log, the fault rules and the answer all take it from here.
    const HostRequest request = HostRequest::read(args.isEmpty() ? standardInput() : QByteArray());
    // A run reads and rewrites the whole library, and a request may hold a
    // note of megabytes: copies of both fit in the reserved room. A brief
    // reply needs little of it, and each huge page touched is zeroed whole:
    // a sync that finds nothing changed spent a fifth of its time on that.
    if (!request.answersBriefly())
        kestrin::HeapReserve::reserveHugePages(std::size_t(512) << 20);
    // Qt's own warnings would read as the run's failure.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QString folder;
    if (args.isEmpty()) {
        try {
            folder = kestrin::NotesFolderSetting::configuredReadOnly();
        } catch (const kestrin::Error& e) {
            // Settings that can't be read are no notes folder: the host's own
            // store would answer in the person's library's place.
            writeOut(stderr, e.message().toUtf8() + '\n');
            return 1;
        }
    }
    const auto app = std::make_unique<QCoreApplication>(argc, argv);
    try {
        if (args.isEmpty())
            return serve(request, folder);
        if (args.first() == QLatin1String("--store-path") && args.size() == 1) {
            writeOut(stdout, (HostLibrary::defaultPath() + QLatin1Char('\n')).toUtf8());
            return 0;
        }
        if (args.first() == QLatin1String("--import") && args.size() == 2)
            return importNotes(args[1]);
        if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
            writeOut(stdout, QByteArray(kUsage)
                                 + "Kestrin's notes host: it answers one request about the notes on standard input. "
                                   "Notes live in "
                                 + HostLibrary::defaultPath().toUtf8() + "\n");
            return 0;
        }
        writeOut(stderr, kUsage);
        return 2;
    } catch (const std::exception& e) {
        writeOut(stderr, QByteArray("kestrin-notes-host: ") + e.what() + '\n');
        return 2;
    }
}
