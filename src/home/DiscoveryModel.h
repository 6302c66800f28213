// Discover on the Home screen: the latest result, whether one is being
// computed, and which connections were shown already so that "Show me
// something else" brings others. One shared instance; main thread only.
#pragma once

#include "home/Discovery.h"

#include <QObject>
#include <QSet>

namespace kestrin {

class Store;

class DiscoveryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int connectionCount READ connectionCount NOTIFY currentChanged)

public:
    explicit DiscoveryModel(QObject* parent = nullptr);

    static DiscoveryModel& shared();
    static void setShared(DiscoveryModel* model);

    const Discovery& current() const { return current_; }
    bool loading() const { return loading_; }
    int round() const { return round_; }
    QString basis() const { return basis_; }
    const QSet<QString>& shown() const { return shown_; }
    int connectionCount() const { return int(current_.connections.size()); }

    // "discovery.on", true when absent or not a Bool.
    static bool enabled();
    // "<notes>-<newest modified, seconds>-<day of month>".
    static QString basisKey(const QList<Note>& notes, const QDateTime& now);

    // Recomputes when forced or when the library or the day changed; a
    // refresh during a running one is dropped. Hands the connections to the
    // daily find. Never fails.
    QCoro::Task<void> refresh(Store& store, bool force);
    Q_INVOKABLE void startRefresh(Store* store, bool force);
    // Shows a result made elsewhere (a developer mode, tests) as the current one.
    void setCurrent(Discovery discovery);

Q_SIGNALS:
    void currentChanged();
    void loadingChanged();

private:
    void setLoading(bool loading);

    Discovery current_;
    bool loading_ = false;
    int round_ = 0;
    QString basis_;
    QSet<QString> shown_;
};

} // namespace kestrin
