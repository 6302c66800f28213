// What the application's windows read of the notes store and ask of it: the
// loaded notes, whether a model key is saved, the sync state, status line and
// error, and a sync. The windows see the store only through this interface.
#pragma once

#include "notes/Note.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin {

class StoreApi : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Store)
    QML_UNCREATABLE("The store is made by the application.")
    Q_PROPERTY(bool hasKey READ hasKey WRITE setHasKey NOTIFY hasKeyChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // The message of the last failed sync or index problem; null when none.
    Q_PROPERTY(QVariant error READ errorValue NOTIFY errorChanged)
    Q_PROPERTY(int noteCount READ noteCount NOTIFY notesChanged)

public:
    using QObject::QObject;

    virtual bool hasKey() const = 0;
    virtual void setHasKey(bool on) = 0;
    virtual bool syncing() const = 0;
    virtual QString status() const = 0;
    virtual std::optional<QString> error() const = 0;
    // The loaded notes, most recently modified first.
    virtual QList<Note> notes() const = 0;
    virtual std::optional<Note> note(const QString& id) const = 0;
    // Never throws; returns at once when a sync runs, without an index, or
    // (unless forced) within 180 s of the last successful sync.
    virtual QCoro::Task<> sync(bool force) = 0;

    QVariant errorValue() const
    {
        const std::optional<QString> e = error();
        return e ? QVariant(*e) : QVariant();
    }
    int noteCount() const { return int(notes().size()); }

    // For views: starts a forced sync and returns at once.
    Q_INVOKABLE void syncNow() { sync(true); }

Q_SIGNALS:
    void hasKeyChanged();
    void syncingChanged();
    void statusChanged();
    void errorChanged();
    void notesChanged();
};

} // namespace kestrin
