// What the update banner over the main window shows: which row (an offer,
// the download's progress, the install, a failure, the update just
// installed, or nothing) and its texts, all read from the updater; the
// banner's buttons go back to it. It decides nothing about updates itself.
#pragma once

#include "update/Updater.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>

namespace kestrin {

class UpdateBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrin::Updater* updater READ updater WRITE setUpdater NOTIFY changed)
    Q_PROPERTY(QString row READ row NOTIFY changed)
    Q_PROPERTY(QString offerText READ offerText NOTIFY changed)
    Q_PROPERTY(QStringList offerNotes READ offerNotes NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    Q_PROPERTY(QString wayOutText READ wayOutText NOTIFY changed)
    Q_PROPERTY(QString updatedText READ updatedText NOTIFY changed)
    Q_PROPERTY(QString updatedNotes READ updatedNotes NOTIFY changed)

public:
    // Over the application's updater until another is set.
    explicit UpdateBannerModel(QObject* parent = nullptr);

    Updater* updater() const { return updater_; }
    void setUpdater(Updater* updater);

    // "offer", "progress", "installing", "failure", "updated" or "" (nothing).
    QString row() const;
    QString offerText() const;
    QStringList offerNotes() const;
    double fraction() const;
    QString progressText() const;
    QString failureText() const;
    // What to do next, under a failure that doesn't say it itself.
    QString wayOutText() const;
    QString updatedText() const;
    QString updatedNotes() const;

    Q_INVOKABLE void later();
    Q_INVOKABLE void updateNow();
    Q_INVOKABLE void dismissFailure();
    Q_INVOKABLE void acknowledge();

Q_SIGNALS:
    void changed();

private:
    QPointer<Updater> updater_;
    QList<QMetaObject::Connection> connections_;
};

} // namespace kestrin
