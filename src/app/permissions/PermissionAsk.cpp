// The permission ask step and its window.
#include "app/permissions/PermissionAsk.h"

#include "base/Settings.h"
#include "base/Shared.h"
#include "platform/permissions/PermissionBackend.h"
#include "app/permissions/PermissionAskModel.h"
#include "app/permissions/Permissions.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace kestrin {

// Asks the user for one permission in a window and hands the answer back to a suspended caller.
// ensure() refreshes the states, opens the window and suspends; finish() ends the wait, whether
// one of the model's answers or the hiding of the window led to it. The two meet in waiting_,
// result_ and token_: waiting_ is set only while a caller is suspended, and finish() ignores a
// token that isn't the current one.
PermissionAsk::PermissionAsk(Permissions& perms, Settings& defaults, QObject* parent)
    : QObject(parent), perms_(perms), defaults_(defaults)
{
}

PermissionAsk::~PermissionAsk()
{
    // Cut first, since deleting a visible window can report it hidden and so call finish() on an
    // object being destroyed.
    QObject::disconnect(closeObserver_);
    delete window_.data();
}

QQuickWindow* PermissionAsk::window() const { return window_.data(); }
PermissionAskModel* PermissionAsk::model() const { return model_.data(); }

PermissionAsk& PermissionAsk::shared()
{
    return sharedInstance<PermissionAsk>([] { return new PermissionAsk(Permissions::shared(), Settings::shared()); });
}

void PermissionAsk::setShared(PermissionAsk* ask) { installShared(ask); }

QCoro::Task<bool> PermissionAsk::ensure(PermissionKind kind)
{
    QPointer<PermissionAsk> self(this);
    co_await perms_.refresh();
    if (!self)
        co_return false;
    if (perms_.state(kind) == PermissionState::granted)
        co_return true;
    // The second caller gets no at once, and nothing is stored for it: only finish() writes the
    // declined setting.
    if (waiting_) {
        if (window_) {
            window_->raise();
            window_->requestActivate();
        }
        co_return false;
    }
    if (!engine_)
        co_return false;

    // The first ask gets 1 and the second 2, so a late finish(1, true) can't answer the second.
    const quint64 token = ++token_;
    auto done = [self, token](bool answer) {
        if (self)
            self->finish(token, answer);
    };
    auto* model = new PermissionAskModel(kind, perms_, done);
    QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/qt/qml/Kestrin/PermissionAskWindow.qml")));
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue(model));
    auto* window = qobject_cast<QQuickWindow*>(component.createWithInitialProperties(properties));
    if (!window) {
        qWarning().noquote() << "Kestrin: cannot open the permission window" << component.errorString();
        // No window owns the model yet, so it is deleted by hand; on success setParent() below
        // hands it over.
        delete model;
        co_return false;
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    model->setParent(window);
    kind_ = kind;
    closeObserver_ = connect(window, &QWindow::visibleChanged, this, [this, token](bool visible) {
        if (!visible)
            finish(token, false);
    });
    window_ = window;
    model_ = model;

    perms_.backend().activate();
    if (QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
    window->requestActivate();
    Q_EMIT opened();

    bool result = false;
    Answer answer{this, &result};
    // await_suspend stores this coroutine and the address of result, which stays valid in the
    // suspended frame until finish() writes to it.
    co_await answer;
    co_return result;
}

void PermissionAsk::finish(quint64 token, bool answer)
{
    if (!waiting_ || token != token_)
        return;
    const std::coroutine_handle<> caller = waiting_;
    // Cleared before anything else runs, so a nested or second call returns at the check above.
    waiting_ = nullptr;
    // Stored inverted: a yes writes false and so clears an earlier no.
    defaults_.setBool(QStringLiteral("permissions.declined.") + permissionRawValue(kind_), !answer);
    // The observer goes first, so that closing the window is not a second answer.
    QObject::disconnect(closeObserver_);
    closeObserver_ = {};
    if (QQuickWindow* w = window_.data()) {
        window_.clear();
        model_.clear();
        w->close();
        // Deleted on a later turn, because one of the window's own handlers may be running now.
        w->deleteLater();
    }
    *result_ = answer;
    result_ = nullptr;
    // Resumed on a later turn: the button that answered is still on the stack.
    QMetaObject::invokeMethod(
        this, [caller] { caller.resume(); }, Qt::QueuedConnection);
}

} // namespace kestrin
