// The Permissions screen's logic: one row per permission with what it is used
// for, its state and the one control that switches it on or manages it, the
// request a row's button starts, and the restart notice for Screen Recording.
// It never asks by itself: every question to the system starts from a button.
#pragma once

#include "app/permissions/PermissionKind.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrin {

class Permissions;
struct KnownBrowser;

class PermissionsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // {kind, title, tag, symbol, description, explanation, focused, control},
    // control being "spinner", "on", "off", "allow", "turnOn", "openSettings"
    // or "firstCapture".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool restartNotice READ restartNotice NOTIFY rowsChanged)
    // The raw value of the kind to highlight; empty for none.
    Q_PROPERTY(QString focus READ focusName WRITE setFocusName NOTIFY rowsChanged)
    Q_PROPERTY(QString working READ workingName NOTIFY rowsChanged)
    // Where the setting a button asked for lives on this system; empty until
    // a button opened one.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    // noInput: allowed, but the system reports nothing to use (no microphone).
    enum class Control { spinner, on, off, allow, turnOn, openSettings, firstCapture, noInput };

    PermissionsViewModel(Permissions& perms, std::optional<PermissionKind> focus, QObject* parent = nullptr);
    // Over the application's permissions (views make it so).
    explicit PermissionsViewModel(QObject* parent = nullptr);

    static QString description(PermissionKind kind, const QList<KnownBrowser>& browsers);
    static Control controlFor(PermissionKind kind, PermissionState state, bool working);
    static QString controlName(Control c);

    QVariantList rows() const;
    bool restartNotice() const;
    QString focusName() const { return focus_ ? permissionRawValue(*focus_) : QString(); }
    void setFocusName(const QString& kind);
    QString workingName() const { return working_ ? permissionRawValue(*working_) : QString(); }
    const std::optional<PermissionKind>& working() const { return working_; }
    QString notice() const { return notice_; }

    // Each time the screen is shown: one refresh.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void request(const QString& kind);
    QCoro::Task<> requestKind(PermissionKind kind);
    // "Turn off…": the setting's place; nothing changes here.
    Q_INVOKABLE void turnOff(const QString& kind);
    Q_INVOKABLE void reopen();
    Q_INVOKABLE void close() { Q_EMIT closeRequested(); }

Q_SIGNALS:
    void rowsChanged();
    void closeRequested();
    void noticeChanged();

private:
    void setWorking(std::optional<PermissionKind> kind);

    Permissions& perms_;
    std::optional<PermissionKind> focus_;
    std::optional<PermissionKind> working_;
    QString notice_;
};

} // namespace kestrin
