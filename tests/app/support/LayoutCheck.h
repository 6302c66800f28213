// What a person would see as a broken layout in a drawn view: text that is
// cut (elided, or clipped by a frame that does not scroll), and texts or
// symbols drawn over one another. For view tests at large text sizes.
#pragma once

#include "app/support/ViewProbe.h"

#include <QQuickItem>
#include <QRectF>
#include <QStringList>

namespace kestrin::test {

namespace layoutcheck {

inline bool isText(const QQuickItem* item) { return item->inherits("QQuickText"); }
inline bool isPicture(const QQuickItem* item) { return item->inherits("QQuickImage"); }

inline QString describe(const QQuickItem* item)
{
    const QRectF r = ViewProbe::sceneRect(item);
    const QString what = isText(item)
                             ? QStringLiteral("text \"%1\"").arg(ViewProbe::text(item).left(40))
                             : QStringLiteral("%1 %2").arg(item->metaObject()->className(), item->objectName());
    return QStringLiteral("%1 at (%2, %3) %4x%5").arg(what).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The part of the item a frame lets show; `cut` tells whether a frame that
// does not scroll takes some of it away.
inline QRectF shownPart(const QQuickItem* item, bool& cut)
{
    QRectF r = ViewProbe::sceneRect(item);
    const QRectF whole = r;
    cut = false;
    for (const QQuickItem* a = item->parentItem(); a; a = a->parentItem()) {
        if (!a->clip())
            continue;
        r = r.intersected(ViewProbe::sceneRect(a).adjusted(-0.5, -0.5, 0.5, 0.5));
        if (!a->inherits("QQuickFlickable") && r.isValid() && r != whole)
            cut = true;
    }
    return r;
}

inline void leaves(QQuickItem* item, QList<QQuickItem*>& out)
{
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    if ((isText(item) && !ViewProbe::text(item).isEmpty()) || isPicture(item)) {
        if (item->width() > 0 && item->height() > 0)
            out.append(item);
        return;
    }
    for (QQuickItem* child : item->childItems())
        leaves(child, out);
}

} // namespace layoutcheck

// Every fault found under `root`, one line each; empty when nothing is cut or
// drawn over something else.
inline QStringList overlapsAndCuts(QQuickItem* root)
{
    using namespace layoutcheck;
    QList<QQuickItem*> items;
    leaves(root, items);
    QStringList faults;
    QList<QPair<QQuickItem*, QRectF>> shown;
    for (QQuickItem* item : items) {
        bool cut = false;
        const QRectF part = shownPart(item, cut);
        if (isText(item) && item->property("truncated").toBool())
            faults.append(QStringLiteral("elided: ") + describe(item));
        if (cut)
            faults.append(QStringLiteral("clipped: ") + describe(item));
        if (part.isValid() && !part.isEmpty())
            shown.append({item, part});
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            const QRectF both = shown[i].second.intersected(shown[j].second);
            if (both.width() > 0.5 && both.height() > 0.5)
                faults.append(
                    QStringLiteral("overlap: %1 and %2").arg(describe(shown[i].first), describe(shown[j].first)));
        }
    }
    return faults;
}

} // namespace kestrin::test
