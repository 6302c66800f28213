// A read-only TextEdit takes every key combination the window's shortcuts
// would have had (it accepts each shortcut override it is offered), so with
// the keyboard in a note's or an answer's text Ctrl+F, Ctrl+2 and the rest do
// nothing. Set on such an item, this leaves it the keys it uses read-only
// (copy, select all) and lets the others through to the window's shortcuts.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace kestrin {

class ReadOnlyShortcuts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    using QObject::QObject;

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* item);

    // Whether a read-only text keeps `event` (a shortcut override) to itself.
    static bool keeps(const QKeyEvent& event);

Q_SIGNALS:
    void targetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickItem> target_;
};

} // namespace kestrin
