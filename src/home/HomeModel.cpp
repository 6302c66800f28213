// The Home model's refresh.
#include "home/HomeModel.h"

#include "base/Background.h"
#include "base/Shared.h"
#include "home/Discovery.h"

#include <QPointer>

namespace kestrin {

HomeModel::HomeModel(QObject* parent) : QObject(parent) {}

HomeModel& HomeModel::shared()
{
    return sharedInstance<HomeModel>([] { return new HomeModel; });
}

void HomeModel::setShared(HomeModel* model) { installShared(model); }

QCoro::Task<void> HomeModel::refresh(QList<Note> notes, QSet<QString> exclude, std::shared_ptr<NotesDB> db)
{
    const quint64 generation = ++generation_;
    struct Result {
        QList<HomeData::ListNote> lists;
        QList<HomeData::SavedLink> links;
    };
    auto work = [notes = std::move(notes), exclude = std::move(exclude), db = std::move(db)] {
        const auto withoutSecrets = [&db](const QList<Note>& some) { return Discovery::withoutSecrets(some, db); };
        Result r;
        r.lists = HomeData::lists(notes, QDateTime::currentDateTime(), listLimit, withoutSecrets);
        r.links = HomeData::links(notes, exclude, QDateTime::currentDateTime(), linkLimit, withoutSecrets);
        return r;
    };
    QPointer<HomeModel> self(this);
    QCoro::Task<Result> computing = Background::run(std::move(work));
    Result result = co_await std::move(computing);
    if (!self || generation != generation_)
        co_return;
    lists_ = std::move(result.lists);
    Q_EMIT listsChanged();
    links_ = std::move(result.links);
    Q_EMIT linksChanged();
}

} // namespace kestrin
