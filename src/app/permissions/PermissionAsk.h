// The one step a feature takes before it uses an optional permission: yes at
// once when the permission is granted, else a small floating window that says
// what the permission is for and offers to ask the system, and the user's
// answer when the window is done. Closing the window answers no; each answer
// is remembered as permissions.declined.<kind>. One ask at a time, on the main
// thread. Every ask carries its own token, so an answer that comes late from
// a window already closed never ends a later ask.
#pragma once

#include "app/permissions/PermissionKind.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <coroutine>

class QQmlEngine;
class QQuickWindow;

namespace kestrin {

class PermissionAskModel;
class Permissions;
class Settings;

class PermissionAsk : public QObject {
    Q_OBJECT

public:
    PermissionAsk(Permissions& perms, Settings& defaults, QObject* parent = nullptr);
    ~PermissionAsk() override;

    static PermissionAsk& shared();
    static void setShared(PermissionAsk* ask);
    // The engine that builds the windows (the application's).
    void setEngine(QQmlEngine* engine) { engine_ = engine; }

    // True when granted now or when the user's answers ended with it granted;
    // false after no, a closed window, or while another ask window is open.
    QCoro::Task<bool> ensure(PermissionKind kind);
    // Ends the ask that `token` belongs to; does nothing for any other.
    void finish(quint64 token, bool answer);

    QQuickWindow* window() const;
    PermissionAskModel* model() const;
    bool isOpen() const { return waiting_ != nullptr; }

Q_SIGNALS:
    // A window opened for an ask (tests and the developer modes watch it).
    void opened();

private:
    // Suspends the asking caller until finish() writes its answer.
    struct Answer {
        PermissionAsk* ask;
        bool* result;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept
        {
            ask->waiting_ = h;
            ask->result_ = result;
        }
        void await_resume() const noexcept {}
    };

    Permissions& perms_;
    Settings& defaults_;
    QQmlEngine* engine_ = nullptr;
    QPointer<QQuickWindow> window_;
    QPointer<PermissionAskModel> model_;
    QMetaObject::Connection closeObserver_;
    std::coroutine_handle<> waiting_;
    quint64 token_ = 0;
    PermissionKind kind_ = PermissionKind::notes;
    bool* result_ = nullptr;
};

} // namespace kestrin
