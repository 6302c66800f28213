// kestrin-notes-host: stands in for /usr/bin/osascript and Apple Notes where
// neither exists. It takes osascript's arguments (-l JavaScript -e SCRIPT
// [ARGUMENT...]; the single-note script reads its request from standard input
// when no argument is given), runs Kestrin's own scripts against its local library and
// prints replies and failures as osascript does: the reply and a line feed on
// standard output with status 0, or Apple's error text on standard error with
// status 1. See HostFaults.h for the failures tests can ask for.
//
// The library is the notes folder when one is configured (KESTRIN_NOTES_FOLDER,
// else the notesFolder setting), else the host's own store.
//
// Also: --import FILE adds notes to the library (the sample library's format,
// {"notes": [{title, text, folder, daysAgo}]}, or a list of {title, body,
// folder, created, modified}); --store-path prints where the library is.
#include "HostFaults.h"
#include "HostLibrary.h"
#include "HostScripts.h"
#include "ScriptRequest.h"

#include "base/HeapReserve.h"
#include "text/Dates.h"
#include "notes/NoteHTML.h"
#include "notes/bridge/NotesFolderSetting.h"
#include "notes/folder/FolderError.h"
#include "notes/folder/NotesFolder.h"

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
using kestrin::folder::FolderError;

namespace {

const char* const kUsage = "usage: osascript [-l language] [-e script] [-i] [-s {ehso}] [programfile] [argument ...]\n";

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
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QString line =
        QStringLiteral("%1 %2 %3 %4").arg(QDateTime::currentMSecsSinceEpoch()).arg(event).arg(::getpid()).arg(op);
    if (event == QLatin1String("end"))
        line += QLatin1Char(' ') + QString::number(status);
    if (rendered >= 0)
        line += QStringLiteral(" rendered=") + QString::number(rendered);
    f.write((line + QLatin1Char('\n')).toUtf8());
}

// Everything on standard input, as the script's input() reads it.
QString standardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll());
}

struct Invocation {
    QString language = QStringLiteral("AppleScript");
    QString script;
    QStringList arguments;
};

std::optional<Invocation> parseArguments(const QStringList& args)
{
    Invocation inv;
    QStringList statements;
    qsizetype i = 0;
    for (; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("-l") || a == QLatin1String("-e") || a == QLatin1String("-s")) {
            if (i + 1 >= args.size())
                return std::nullopt;
            const QString value = args[++i];
            if (a == QLatin1String("-l"))
                inv.language = value;
            else if (a == QLatin1String("-e"))
                statements.append(value);
        } else if (a == QLatin1String("-i")) {
            continue;
        } else if (a == QLatin1String("--")) {
            ++i;
            break;
        } else {
            break;
        }
    }
    if (statements.isEmpty()) {
        if (i >= args.size())
            return std::nullopt;
        QFile f(args[i++]);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        inv.script = QString::fromUtf8(f.readAll());
    } else {
        inv.script = statements.join(QLatin1Char('\n'));
    }
    inv.arguments = args.mid(i);
    return inv;
}

// The run's invocation with the single-note request read from standard
// input when no argument carries it; none for arguments osascript refuses.
std::optional<Invocation> prepare(const QStringList& args)
{
    std::optional<Invocation> inv = parseArguments(args);
    if (inv && recognise(inv->script) == ScriptKind::SingleNote && inv->arguments.isEmpty())
        inv->arguments.append(standardInput());
    return inv;
}

int runOsascript(const std::optional<Invocation>& inv, const QString& folder)
{
    if (!inv) {
        writeOut(stderr, kUsage);
        return 1;
    }
    if (inv->language != QLatin1String("JavaScript")) {
        writeOut(stderr, "execution error: kestrin-notes-host runs JavaScript only. (-2700)\n");
        return 1;
    }
    const std::optional<ScriptKind> kind = recognise(inv->script);
    const QStringList& scriptArguments = inv->arguments;
    const QString op = kind ? opName(*kind, scriptArguments) : QStringLiteral("unknown-script");
    logLine(QStringLiteral("start"), op);

    int status = 0;
    int rendered = -1;
    try {
        const std::optional<Fault> fault = configuredFault();
        const int delay = qEnvironmentVariableIntValue("KESTRIN_NOTES_HOST_DELAY_MS");
        if (delay > 0)
            QThread::msleep(ulong(delay));
        if (!kind)
            throw ScriptError{"execution error: Error: kestrin-notes-host serves the notes store and runs "
                              "only Kestrin's own scripts. (-2700)"};

        QByteArray reply;
        if (!folder.isEmpty()) {
            kestrin::folder::NotesFolder library(folder, QFileInfo(HostLibrary::defaultPath()).absolutePath());
            const bool failNow = fault && fires(*fault, op, library.faultCounts);
            if (failNow) {
                library.saveFaultCounts();
                if (!fault->after)
                    throw ScriptError{fault->text};
            }
            const auto keepWhatWasLearnt = [&] {
                rendered = library.rendered();
                library.save(); // what the run learnt of the folder still holds
            };
            try {
                reply = runScript(*kind, scriptArguments, library);
            } catch (const ScriptError&) {
                keepWhatWasLearnt();
                throw;
            } catch (const FolderError&) {
                keepWhatWasLearnt();
                throw;
            }
            rendered = library.rendered();
            library.save();
            if (failNow)
                throw ScriptError{fault->text};
        } else {
            HostLibrary library(HostLibrary::defaultPath());
            const bool failNow = fault && fires(*fault, op, library.faultCounts);
            if (failNow) {
                library.saveFaultCounts();
                if (!fault->after)
                    throw ScriptError{fault->text};
            }
            bool changed = false;
            reply = runScript(*kind, scriptArguments, library, &changed);
            if (changed)
                library.save();
            if (failNow)
                throw ScriptError{fault->text};
        }
        // Past the library's lock: other runs go on while this one is held.
        if (const std::optional<QString> hold = holdFile()) {
            logLine(QStringLiteral("held"), op);
            holdWhile(*hold);
        }
        if (qEnvironmentVariableIsSet("KESTRIN_NOTES_HOST_REPLY"))
            reply = qgetenv("KESTRIN_NOTES_HOST_REPLY");
        writeOut(stdout, reply + '\n');
    } catch (const ScriptError& e) {
        writeOut(stderr, e.text + '\n');
        status = 1;
    } catch (const FolderError& e) {
        // A file that left the folder is a note that can't be got.
        const QByteArray text = e.kind() == FolderError::Kind::notFound ? cantGet().text : e.message().toUtf8();
        writeOut(stderr, text + '\n');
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
    // A run reads and rewrites the whole library, and a request may hold a
    // note of megabytes: copies of both fit in the reserved room.
    kestrin::HeapReserve::reserveHugePages(std::size_t(512) << 20);
    // Qt's own warnings would read as the script's failure text.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const bool ownWord = !args.isEmpty()
                         && (args.first() == QLatin1String("--store-path") || args.first() == QLatin1String("--import")
                             || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"));
    std::optional<Invocation> invocation;
    QString folder;
    if (!ownWord) {
        folder = kestrin::NotesFolderSetting::configuredReadOnly();
        invocation = prepare(args);
    }
    const auto app = std::make_unique<QCoreApplication>(argc, argv);
    try {
        if (!args.isEmpty() && args.first() == QLatin1String("--store-path")) {
            writeOut(stdout, (HostLibrary::defaultPath() + QLatin1Char('\n')).toUtf8());
            return 0;
        }
        if (!args.isEmpty() && args.first() == QLatin1String("--import")) {
            if (args.size() != 2) {
                writeOut(stderr, "usage: kestrin-notes-host --import FILE\n");
                return 2;
            }
            return importNotes(args[1]);
        }
        if (!args.isEmpty() && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))) {
            writeOut(
                stdout,
                QByteArray(kUsage)
                    + "       kestrin-notes-host --import FILE\n"
                      "       kestrin-notes-host --store-path\n"
                      "Kestrin's notes host: it answers the notes scripts that osascript runs elsewhere. Notes live in "
                    + HostLibrary::defaultPath().toUtf8() + "\n");
            return 0;
        }
        return runOsascript(invocation, folder);
    } catch (const std::exception& e) {
        writeOut(stderr, QByteArray("kestrin-notes-host: ") + e.what() + '\n');
        return 2;
    }
}
