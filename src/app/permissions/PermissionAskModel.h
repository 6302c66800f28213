// The content of a permission ask window: what the permission is for, what
// happens without it, and the two buttons, which follow the permission's
// published state. "Continue" asks the system; the answer goes to `done`.
#pragma once

#include "app/permissions/PermissionKind.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kestrin {

class Permissions;

class PermissionAskModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for each ask.")
    Q_PROPERTY(QString kind READ kindName CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    Q_PROPERTY(QString question READ question CONSTANT)
    Q_PROPERTY(QString tag READ tag CONSTANT)
    Q_PROPERTY(QStringList points READ points CONSTANT)
    // The system's note (empty when the kind has none), then "If you say no, …".
    Q_PROPERTY(QString systemNote READ systemNote CONSTANT)
    Q_PROPERTY(QString consequence READ consequence CONSTANT)
    Q_PROPERTY(QString state READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString firstButton READ firstButton NOTIFY stateChanged)
    Q_PROPERTY(QString secondButton READ secondButton NOTIFY stateChanged)
    // Escape answers the first button except while a restart is offered.
    Q_PROPERTY(bool firstIsCancel READ firstIsCancel NOTIFY stateChanged)
    // Return presses the second button except while the state is denied.
    Q_PROPERTY(bool secondIsDefault READ secondIsDefault NOTIFY stateChanged)
    Q_PROPERTY(bool secondEnabled READ secondEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool asking READ asking NOTIFY stateChanged)
    // Where the setting lives on this system, once the second button asked.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    struct Texts {
        QString question;
        QStringList points;
        QString consequence;
        QString systemNote; // what the system calls it; empty for kinds without one
    };
    static Texts texts(PermissionKind kind);

    PermissionAskModel(PermissionKind kind, Permissions& perms, std::function<void(bool)> done,
                       QObject* parent = nullptr);

    PermissionKind kind() const { return kind_; }
    QString kindName() const { return permissionRawValue(kind_); }
    QString symbol() const { return permissionSymbol(kind_); }
    QString question() const { return texts(kind_).question; }
    QString tag() const { return permissionTag(kind_); }
    QStringList points() const { return texts(kind_).points; }
    QString systemNote() const;
    QString consequence() const { return QStringLiteral("If you say no, ") + texts(kind_).consequence; }
    PermissionState state() const;
    QString stateName() const { return permissionStateName(state()); }
    QString firstButton() const;
    QString secondButton() const;
    bool firstIsCancel() const { return state() != PermissionState::needsRestart; }
    bool secondIsDefault() const { return state() != PermissionState::denied; }
    bool secondEnabled() const;
    bool asking() const { return asking_; }
    // A request in flight, or its notice not yet read, gives the answer;
    // coming back to the application doesn't.
    bool answerPending() const { return asking_ || noticeToRead_; }
    QString notice() const { return notice_; }

    // "Not now" / "Later": no.
    Q_INVOKABLE void pressFirst();
    // "Continue", "Where to Turn It On" or "Reopen Kestrin", by state.
    Q_INVOKABLE void pressSecond();
    // The application came to the front again: a grant seen now answers yes.
    Q_INVOKABLE void applicationActivated();

Q_SIGNALS:
    void stateChanged();
    // A "Continue" request or a reactivation check ended.
    void checked();
    void noticeChanged();

private:
    QCoro::Task<> continueTask();
    void setAsking(bool on);

    PermissionKind kind_;
    Permissions& perms_;
    std::function<void(bool)> done_;
    bool asking_ = false;
    QString notice_;
    bool noticeToRead_ = false;
};

} // namespace kestrin
