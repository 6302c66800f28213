// Home's list notes and saved links, computed off the main thread from the
// loaded notes. One shared instance; main thread only. A newer refresh wins:
// the result of an older one that finishes later is dropped.
#pragma once

#include "home/HomeData.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace kestrin {

class NotesDB;

class HomeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int listCount READ listCount NOTIFY listsChanged)
    Q_PROPERTY(int linkCount READ linkCount NOTIFY linksChanged)

public:
    static constexpr int listLimit = 3;
    static constexpr int linkLimit = 5;

    explicit HomeModel(QObject* parent = nullptr);

    static HomeModel& shared();
    static void setShared(HomeModel* model);

    const QList<HomeData::ListNote>& lists() const { return lists_; }
    const QList<HomeData::SavedLink>& links() const { return links_; }
    int listCount() const { return int(lists_.size()); }
    int linkCount() const { return int(links_.size()); }

    // `exclude`: the absolute addresses of the links Discover shows.
    // `db`, the notes' index, lets what Discover knows of each note tell
    // which hold secrets.
    QCoro::Task<void> refresh(QList<Note> notes, QSet<QString> exclude, std::shared_ptr<NotesDB> db = nullptr);
    // The same when only `exclude` has changed since the last refresh: the
    // lists it published stand, and only the links are worked out again
    // (the whole refresh while a newer list is still to come).
    QCoro::Task<void> refreshLinks(QList<Note> notes, QSet<QString> exclude, std::shared_ptr<NotesDB> db = nullptr);

Q_SIGNALS:
    void listsChanged();
    void linksChanged();

private:
    QList<HomeData::ListNote> lists_;
    QList<HomeData::SavedLink> links_;
    QCoro::Task<void> run(QList<Note> notes, QSet<QString> exclude, std::shared_ptr<NotesDB> db, bool lists);

    quint64 generation_ = 0;
    // The lists published are those of the last refresh asked for.
    bool listsCurrent_ = true;
};

} // namespace kestrin
