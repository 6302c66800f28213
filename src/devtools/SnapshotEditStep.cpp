// The screenshot mode's edit step.
#include "devtools/SnapshotEditStep.h"

#include "base/Pace.h"
#include "notes/store/Store.h"
#include "app/note/NoteDetailModel.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdio>

namespace kestrin::SnapshotEditStep {

namespace {

// Edits one note by driving a NoteDetailModel, so the model's own checks and messages apply. run()
// waits for the first index, looks the note up by title, then begins editing, changes the draft
// and saves. Both actions finish in tasks of their own, so settled() must follow each before the
// model's state is read.
void printLine(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The view's actions end in a task of their own; no limit but the run's own.
QCoro::Task<> settled(const NoteDetailModel& view)
{
    // The pause comes before the first look at busy(), which gives a task just started a turn of
    // the event loop.
    do
        co_await QCoro::sleepFor(std::chrono::milliseconds(Pace::scaled(50)));
    while (view.busy());
}

} // namespace

std::optional<Edit> edit(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--edit-note"));
    const qsizetype replace = arguments.indexOf(QStringLiteral("--replace"));
    // --edit-note needs one value after it and --replace two: with "--replace a" at the end,
    // replace + 2 equals the size and there is no edit.
    if (at < 0 || at + 1 >= arguments.size() || replace < 0 || replace + 2 >= arguments.size())
        return std::nullopt;
    return Edit{arguments[at + 1], arguments[replace + 1], arguments[replace + 2]};
}

QCoro::Task<> run(Store& store, QStringList arguments)
{
    const std::optional<Edit> asked = edit(arguments);
    if (!asked)
        co_return;
    const QString line = QStringLiteral("edited: ") + asked->title + QStringLiteral(" -> ");
    // The note must be indexed before it can be found by its title.
    QCoro::Task<void> indexing = store.firstIndex();
    co_await indexing;
    std::optional<QString> id;
    // The match is exact, including case; of several notes with the same title, the first in the
    // store's order is edited.
    for (const Note& n : store.notes())
        if (n.title == asked->title) {
            id = n.id;
            break;
        }
    if (!id) {
        printLine(line + QStringLiteral("refused: no note is titled ") + asked->title);
        co_return;
    }
    NoteDetailModel view;
    view.setStore(&store);
    view.setNoteId(*id);
    view.beginEditing();
    co_await settled(view);
    if (!view.editing()) {
        printLine(line + QStringLiteral("refused: ") + view.errText());
        co_return;
    }
    const qsizetype at = view.draft().indexOf(asked->from);
    if (at < 0) {
        printLine(line + QStringLiteral("refused: the note's text doesn't hold ") + asked->from);
        co_return;
    }
    QString draft = view.draft();
    // Replaces by position, so later matches stay: "a b a" with "a" to "c" becomes "c b a". An
    // empty OLD is found at 0 and puts NEW in front.
    draft.replace(at, asked->from.size(), asked->to);
    view.setDraft(draft);
    view.save();
    co_await settled(view);
    printLine(line + (view.hasErr() ? QStringLiteral("refused: ") + view.errText() : QStringLiteral("saved")));
}

} // namespace kestrin::SnapshotEditStep
