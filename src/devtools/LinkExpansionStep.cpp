/*
 * Runs one link expansion pass on request and prints the state of the index before it and the
 * store's outcome after it to standard output. The run coroutine checks the switch and the index,
 * waits until the store is idle, then has the pure text functions turn plain values into the two
 * lines. Those functions never touch the store, so they can be called with made-up values.
 */
#include "devtools/LinkExpansionStep.h"

#include "base/Settings.h"
#include "notes/index/NotesDB.h"
#include "notes/store/Store.h"
#include "notes/web/LinkEnricher.h"

#include <QTimeZone>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace kestrin::LinkExpansionStep {

namespace {

void printLine(const QString& line)
{
    // The flush makes each line readable at once even when stdout is a pipe, so the diagnosis is
    // out before the pass begins.
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

const QString kDot = QStringLiteral(" \u00B7 ");

} // namespace

QString dateText(const QDateTime& date)
{
    // The offset can be fixed text because the date is converted to UTC first: 10:00 at +02:00
    // becomes "08:00:00 +0000".
    return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

std::optional<Note> newestNote(const QList<Note>& notes)
{
    std::optional<Note> newest;
    // The strict comparison keeps the earlier entry when two creation dates are equal; an empty
    // list gives no note.
    for (const Note& n : notes)
        if (!newest || n.created > newest->created)
            newest = n;
    return newest;
}

QString diagnosisLine(const QDateTime& firstImport, const std::optional<Note>& newest, qsizetype candidates,
                      bool enabled)
{
    const QString dash = QStringLiteral("-");
    return QStringLiteral("first import: ") + dateText(firstImport) + kDot + QStringLiteral("newest note: ")
           + (newest ? newest->title : dash) + QStringLiteral(" created ") + (newest ? dateText(newest->created) : dash)
           + kDot + QStringLiteral("candidates: ") + QString::number(candidates) + kDot + QStringLiteral("enabled: ")
           + (enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

QString resultLine(const QString& status, const std::optional<QString>& error)
{
    return QStringLiteral("expand links: ") + status + QLatin1Char(' ') + error.value_or(QString());
}

QCoro::Task<> run(Store& store, QStringList arguments)
{
    using namespace std::chrono_literals;
    if (!arguments.contains(QStringLiteral("--expand-links")))
        co_return;
    // The shared pointer keeps the index alive across the suspensions below.
    const std::shared_ptr<NotesDB> db = store.db();
    if (!db)
        co_return;
    while (store.expanding() || store.syncing()) {
        QCoro::Task<> pause = QCoro::sleepFor(200ms);
        co_await pause;
    }
    const std::optional<Note> newest = newestNote(store.notes());
    const QDateTime firstImport = db->firstImportDate();
    const qsizetype candidates = LinkEnricher::dueNotes(store.notes(), *db).size();
    // The setting is only reported here; it doesn't decide whether enrichLinks is called.
    const bool enabled = Settings::shared().boolValue(QStringLiteral("links.enrich"), false);
    printLine(diagnosisLine(firstImport, newest, candidates, enabled));
    QCoro::Task<> pass = store.enrichLinks();
    co_await pass;
    printLine(resultLine(store.status(), store.error()));
}

} // namespace kestrin::LinkExpansionStep
