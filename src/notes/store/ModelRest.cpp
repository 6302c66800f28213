/*
 * Runs one restartable countdown to a release of idle memory: workEnded() starts it over, and its
 * timeout or a direct call enters releaseNow(), which goes through the registered keepers. The
 * state is static and has no lock, so calls belong on the main thread.
 */
#include "notes/store/ModelRest.h"

#include "base/HeapReserve.h"
#include "notes/index/Embedder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <utility>
#include <vector>

namespace kestrin::ModelRest {

namespace {

std::chrono::milliseconds keptFor = kKeptFor;

struct Keeper {
    QPointer<QObject> owner;
    std::function<void()> drop;
};
std::vector<Keeper>& keepers()
{
    static std::vector<Keeper> list;
    return list;
}

// Made on first use, owned by the application object.
QTimer* timer()
{
    // Becomes null when the application object deletes the timer, so a later application gets a
    // new one.
    static QPointer<QTimer> made;
    if (!made && QCoreApplication::instance()) {
        made = new QTimer(QCoreApplication::instance());
        made->setSingleShot(true);
        QObject::connect(made, &QTimer::timeout, made, [] { releaseNow(); });
    }
    return made;
}

} // namespace

void workEnded()
{
    // Starting a running timer restarts it: work ending at 0 s and 10 s releases at 25 s.
    if (QTimer* t = timer())
        t->start(keptFor);
}

bool waiting()
{
    QTimer* t = timer();
    return t && t->isActive();
}

void releaseNow()
{
    if (QTimer* t = timer())
        t->stop();
    // Work still embedding keeps its model until it ends; the next loads it again.
    Embedder::releaseModels();
    std::erase_if(keepers(), [](const Keeper& k) { return !k.owner; });
    // Walks a copy, since a drop may add a keeper; the owner is tested again because an earlier
    // drop may have destroyed it.
    for (const Keeper& k : std::vector<Keeper>(keepers()))
        if (k.owner)
            k.drop();
    HeapReserve::trim();
}

void addKeeper(QObject* owner, std::function<void()> drop) { keepers().push_back({owner, std::move(drop)}); }

void setKeptForForTesting(std::chrono::milliseconds kept) { keptFor = kept; }

} // namespace kestrin::ModelRest
