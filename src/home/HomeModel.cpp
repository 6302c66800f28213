// The Home model's refresh.
#include "home/HomeModel.h"

#include "base/Background.h"
#include "base/Shared.h"
#include "home/Discovery.h"

#include <QPointer>
#include <QSet>

namespace kestrin {

// Recomputes Home's lists and links on a background thread and publishes them with change signals.
// Both public refreshes go through run() and differ only in whether the lists are computed too.
// Each run takes the next number from generation_, and its result is stored only if that number is
// still the latest when the work comes back. listsCurrent_ tells refreshLinks() whether the
// published lists still stand.
HomeModel::HomeModel(QObject* parent) : QObject(parent) {}

HomeModel& HomeModel::shared()
{
    return sharedInstance<HomeModel>([] { return new HomeModel; });
}

void HomeModel::setShared(HomeModel* model) { installShared(model); }

QCoro::Task<void> HomeModel::refresh(QList<Note> notes, QSet<QString> exclude, std::shared_ptr<NotesDB> db)
{
    return run(std::move(notes), std::move(exclude), std::move(db), true);
}

QCoro::Task<void> HomeModel::refreshLinks(QList<Note> notes, QSet<QString> exclude, std::shared_ptr<NotesDB> db)
{
    return run(std::move(notes), std::move(exclude), std::move(db), !listsCurrent_);
}

QCoro::Task<void> HomeModel::run(QList<Note> notes, QSet<QString> exclude, std::shared_ptr<NotesDB> db, bool lists)
{
    const quint64 generation = ++generation_;
    // Cleared before the work starts, so that a refreshLinks() arriving meanwhile asks for the
    // lists as well. Its newer generation drops this run's result, and without the flag the lists
    // would be lost with it.
    if (lists)
        listsCurrent_ = false;
    struct Result {
        QList<HomeData::ListNote> lists;
        QList<HomeData::SavedLink> links;
    };
    auto work = [notes = std::move(notes), exclude = std::move(exclude), db = std::move(db), lists] {
        // The links look at the notes of a wider window than the lists, at the
        // same moment: the lists' notes are among the links', so the secret
        // filter runs once, over those, and the lists keep what it kept.
        const QDateTime now = QDateTime::currentDateTime();
        QSet<QString> kept;
        const auto withoutSecrets = [&db, &kept](const QList<Note>& some) {
            QList<Note> out = Discovery::withoutSecrets(some, db);
            kept.reserve(out.size());
            for (const Note& note : std::as_const(out))
                kept.insert(note.id);
            return out;
        };
        const auto keptBefore = [&kept](const QList<Note>& some) {
            QList<Note> out;
            for (const Note& note : some)
                if (kept.contains(note.id))
                    out.append(note);
            return out;
        };
        Result r;
        // The links have to come first: their filter call fills kept, and keptBefore only looks
        // notes up there. In the other order kept would be empty and no note would pass into the
        // lists.
        r.links = HomeData::links(notes, exclude, now, linkLimit, withoutSecrets,
                                  [&db](const QList<Note>& some) { return Discovery::mayHoldLinks(some, db); });
        if (lists)
            r.lists = HomeData::lists(notes, now, listLimit, keptBefore,
                                      [&db](const QList<Note>& some) { return Discovery::listShapes(some, db); });
        return r;
    };
    QPointer<HomeModel> self(this);
    QCoro::Task<Result> computing = Background::run(std::move(work));
    Result result = co_await std::move(computing);
    // self is tested first because generation_ belongs to the object, which may be gone after the
    // wait. If a second run has raised generation_ from 1 to 2, the first finds 1 != 2 and
    // publishes nothing.
    if (!self || generation != generation_)
        co_return;
    if (lists) {
        lists_ = std::move(result.lists);
        listsCurrent_ = true;
        Q_EMIT listsChanged();
    }
    links_ = std::move(result.links);
    Q_EMIT linksChanged();
}

} // namespace kestrin
