// The toolbar hit test.
#include "devtools/ToolbarHitTest.h"

#include "devtools/DemoReel.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace kestrin::ToolbarHitTest {

namespace {

// QML types show as "Toolbar_QMLTYPE_12"; people know them as "Toolbar".
QString typeName(const QObject& object)
{
    static const QRegularExpression generated(QStringLiteral("_QML(TYPE)?_[0-9]+$"));
    QString name = QString::fromLatin1(object.metaObject()->className());
    name.remove(generated);
    return name;
}

// The topmost visible item under `point` (scene coordinates) among the
// descendants of `item`, as a press there would find it: an item may lie
// outside its parent (an application window's menu bar and header sit above
// its content item), so parents are looked through unless they clip.
QQuickItem* itemAt(QQuickItem* item, const QPointF& point)
{
    QList<QQuickItem*> children = item->childItems();
    // Painted last is on top: higher z, then later in the list.
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        QQuickItem* child = *it;
        if (!child->isVisible())
            continue;
        const bool inside = child->contains(child->mapFromScene(point));
        if (child->clip() && !inside)
            continue;
        if (QQuickItem* deeper = itemAt(child, point))
            return deeper;
        if (inside)
            return child;
    }
    return nullptr;
}

void printLine(const QString& line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

} // namespace

QList<Probe> probes() { return {{0.3, 8}, {0.3, 22}, {0.3, 36}, {0.3, 46}, {0.3, 56}, {0.7, 36}, {0.7, 46}}; }

QWindow* windowToProbe(const QList<QWindow*>& windows)
{
    for (QWindow* w : windows)
        if (w->isVisible() && w->width() > 600)
            return w;
    return nullptr;
}

QStringList report(QQuickWindow& window)
{
    QStringList lines;
    QQuickItem* root = window.contentItem();
    // Menu bars and headers sit beside the content item, under the same root.
    while (root && root->parentItem())
        root = root->parentItem();
    if (!root)
        return lines;
    for (const Probe& probe : probes()) {
        const QPointF point(probe.fraction * window.width(), probe.below);
        QQuickItem* hit = itemAt(root, point);
        QStringList names;
        for (QQuickItem* item = hit; item && names.size() < 6; item = item->parentItem())
            names.append(typeName(*item));
        const bool movable = hit && hit->property("movesWindow").toBool();
        lines.append(QStringLiteral("x=") + DemoReel::shortestDecimal(probe.fraction) + QStringLiteral(" y=")
                     + DemoReel::shortestDecimal(probe.below) + QStringLiteral(": movable=")
                     + (movable ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(' ')
                     + names.join(QStringLiteral(" < ")));
    }
    return lines;
}

void run()
{
    auto* window = qobject_cast<QQuickWindow*>(windowToProbe(QGuiApplication::topLevelWindows()));
    if (!window || !window->contentItem()) {
        printLine(QStringLiteral("no window"));
        QCoreApplication::exit(2);
        return;
    }
    for (const QString& line : report(*window))
        printLine(line);
    QCoreApplication::exit(0);
}

} // namespace kestrin::ToolbarHitTest
