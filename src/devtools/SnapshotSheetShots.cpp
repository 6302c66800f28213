// The screenshot mode's new-note sheet pictures.
#include "devtools/SnapshotSheetShots.h"

#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "app/newnote/NewNoteSheetModel.h"
#include "devtools/DevModes.h"
#include "devtools/SnapshotMode.h"

#include <QSizeF>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>

namespace kestrin::SnapshotSheetShots {

namespace {

constexpr double kSavedWait = 8;
// Seconds. A floor and not a default: a shorter --wait is raised to it, since this shot has to
// leave time for the tidying.
constexpr double kLeastNewNoteWait = 20;

// The map carries the bare pointer and takes no ownership, so the caller keeps the sheet alive
// until the view made from it is gone.
QVariantMap sheetProperties(NewNoteSheetModel* sheet)
{
    QVariantMap map;
    map.insert(QStringLiteral("model"), QVariant::fromValue(sheet));
    return map;
}

} // namespace

QString savedMessage(const QString& title, const QString& body)
{
    return QStringLiteral("saved note title: ") + title + QLatin1Char('\n') + body;
}

double newNoteWait(const QStringList& arguments)
{
    // A missing --wait counts as 0, so the floor wins: none gives 20, 5 gives 20, 45 gives 45.
    return std::max(DevModes::numberIn(arguments, QStringLiteral("--wait")).value_or(0.0), kLeastNewNoteWait);
}

QCoro::Task<> savedAnswer(QQmlEngine& engine, Store& store, const ChatModel& chat, QString out)
{
    if (!DevModes::hasFlag(QStringLiteral("--save-answer")))
        co_return;
    const QList<ChatTurn>& turns = chat.turns();
    // Searched from the back, so a question that came after the last answer is passed over.
    // Without any assistant turn the step ends before it prints or draws.
    const auto answer = std::find_if(turns.crbegin(), turns.crend(),
                                     [](const ChatTurn& turn) { return turn.role == QLatin1String("assistant"); });
    if (answer == turns.crend())
        co_return;
    const auto [title, body] = chat.answerNote(answer->id);
    std::fputs(savedMessage(title, body).toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);

    // Deleted after the view, which is deleted from the event loop.
    auto* sheet = new NewNoteSheetModel;
    sheet->setStore(&store);
    sheet->setPrefill(std::make_optional(std::make_pair(title, body)));
    // The map and the path are locals of the coroutine, so they last across the wait below.
    const QVariantMap properties = sheetProperties(sheet);
    const QString path = SnapshotMode::derivedPath(out, QStringLiteral("-saved.png"));
    QCoro::Task<> rendering = SnapshotMode::render(engine, QStringLiteral("NewNoteSheet.qml"), properties,
                                                   QSizeF(620, 700), path, kSavedWait);
    co_await rendering;
    sheet->deleteLater();
}

QCoro::Task<> newNote(QQmlEngine& engine, Store& store, QString out)
{
    const QStringList& args = DevModes::arguments();
    const std::optional<QString> text = DevModes::valueIn(args, QStringLiteral("--new-note"));
    if (!text)
        co_return;
    auto* sheet = new NewNoteSheetModel;
    sheet->setStore(&store);
    // Unlike savedAnswer, which hands over a finished title and body, this gives the sheet raw
    // text and turns on the organizing, hence the longer wait.
    sheet->setSeed(*text);
    sheet->setAutoOrganize(true);
    const QVariantMap properties = sheetProperties(sheet);
    const QString path = SnapshotMode::derivedPath(out, QStringLiteral("-newnote.png"));
    QCoro::Task<> rendering = SnapshotMode::render(engine, QStringLiteral("NewNoteSheet.qml"), properties,
                                                   QSizeF(620, 700), path, newNoteWait(args));
    co_await rendering;
    // Deferred for the same reason as in savedAnswer: the view still refers to the model until the
    // event loop has deleted it.
    sheet->deleteLater();
}

} // namespace kestrin::SnapshotSheetShots
