// A view of the application drawn in a real off-screen window (the frame the
// snapshot mode uses, dressed in the current look), for tests that
// look at what a person sees: items found by object name with their place in
// the window, whether they show, their text, and the pixels drawn.
#pragma once

#include "app/shell/QmlSetup.h"
#include "app/theme/QmlTheme.h"
#include "app/theme/Theme.h"

#include <QElapsedTimer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace kestrin::test {

class ViewProbe {
public:
    // Makes `file` of the Kestrin module with `properties`, fills a window of
    // `size` with it and waits until the window has been drawn.
    ViewProbe(const QString& file, const QVariantMap& properties, QSize size)
    {
        QmlSetup::prepareEngine(engine_);
        // The frame the snapshot mode draws in: a window dressed in the look.
        QQmlComponent frame(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Kestrin/SnapshotFrame.qml")));
        window_.reset(qobject_cast<QQuickWindow*>(frame.create()));
        if (!window_) {
            error_ = frame.errorString();
            return;
        }
        window_->resize(size);
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/qt/qml/Kestrin/") + file));
        // Qt crashes making an object of a component that failed to load.
        if (!component.isReady()) {
            error_ = component.errorString();
            return;
        }
        view_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!view_) {
            error_ = component.errorString();
            return;
        }
        QQuickItem* holder = window_->property("holder").value<QQuickItem*>();
        view_->setParentItem(holder ? holder : window_->contentItem());
        view_->setSize(size);
        QObject::connect(window_.get(), &QQuickWindow::widthChanged, view_.get(),
                         [this](int w) { view_->setWidth(w); });
        QObject::connect(window_.get(), &QQuickWindow::heightChanged, view_.get(),
                         [this](int h) { view_->setHeight(h); });
        window_->show();
        window_->requestActivate();
        exposed_ = QTest::qWaitForWindowExposed(window_.get()) && waitForFrame();
    }
    ~ViewProbe()
    {
        view_.reset();
        window_.reset();
    }

    bool ok() const { return view_ != nullptr && exposed_; }
    QString error() const
    {
        return error_.isEmpty() && !exposed_ ? QStringLiteral("the window was never shown") : error_;
    }
    QQuickWindow& window() { return *window_; }
    QQuickItem* view() const { return view_.get(); }
    QRectF bounds() const { return QRectF(0, 0, window_->width(), window_->height()); }

    // Waits until the window has laid out and drawn what changed: the events
    // posted so far delivered, then a frame drawn after which no item waits
    // to be polished. An animation or a timer is not waited for: wait for
    // what it brings with waitFor. Fails the test past the bound.
    bool waitForFrame(int timeoutMs = 5000)
    {
        QCoreApplication::sendPostedEvents();
        QElapsedTimer clock;
        clock.start();
        // The threaded render loop swaps on its own thread.
        auto swapped = std::make_shared<std::atomic<bool>>(false);
        const QMetaObject::Connection c =
            QObject::connect(window_.get(), &QQuickWindow::frameSwapped, [swapped] { swapped->store(true); });
        bool drawn = false;
        do {
            swapped->store(false);
            window_->update();
            drawn = QTest::qWaitFor([&] { return swapped->load(); }, int(timeoutMs - clock.elapsed()))
                    && !QQuickTest::qIsPolishScheduled(window_.get());
        } while (!drawn && clock.elapsed() < timeoutMs);
        QObject::disconnect(c);
        if (!drawn)
            ADD_FAILURE() << "the window did not finish laying out and drawing within " << timeoutMs << " ms";
        return drawn;
    }
    // Waits until `ready()` holds (an item shows, a count is reached), then
    // for the frame that draws it; false past the bound. It is first asked
    // after a frame, so it never reads what was there before the change.
    template <class Ready> bool waitFor(Ready ready, int timeoutMs = 5000)
    {
        return waitForFrame(timeoutMs) && QTest::qWaitFor(ready, timeoutMs) && waitForFrame(timeoutMs);
    }
    void resize(QSize size)
    {
        window_->resize(size);
        waitForFrame();
    }
    // Changes the view's width as a sliding pane or a dragged window edge
    // does: at once, with whatever the last change deleted already gone, and
    // before the next frame lays the window out.
    void resizeBeforeAFrame(double width)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view_->setWidth(width);
    }

    // The first item with this object name, anywhere in the window (popups too).
    QQuickItem* item(const QString& objectName) const
    {
        const QList<QQuickItem*> all = items(objectName);
        return all.isEmpty() ? nullptr : all.front();
    }
    QList<QQuickItem*> items(const QString& objectName) const
    {
        QList<QQuickItem*> out;
        QQuickItem* top = window_->contentItem();
        collect(top->parentItem() ? top->parentItem() : top, objectName, out);
        return out;
    }

    // Where the item lies in the window.
    static QRectF sceneRect(const QQuickItem* item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    // Drawn at all: it and every item above it visible and not transparent.
    static bool shows(const QQuickItem* item)
    {
        for (const QQuickItem* i = item; i; i = i->parentItem())
            if (!i->isVisible() || i->opacity() <= 0.0)
                return false;
        return item->width() > 0 && item->height() > 0;
    }
    static QString text(const QQuickItem* item) { return item->property("text").toString(); }
    // Inside the window, give or take half a point.
    bool inside(const QQuickItem* item) const
    {
        return bounds().adjusted(-0.5, -0.5, 0.5, 0.5).contains(sceneRect(item));
    }

    // The window's pixels, or those under one rectangle of it (in points).
    QImage grab() { return window_->grabWindow(); }
    QImage grab(const QRectF& area)
    {
        const QImage all = grab();
        const qreal dpr = all.devicePixelRatio();
        const QRect px = QRectF(area.x() * dpr, area.y() * dpr, area.width() * dpr, area.height() * dpr)
                             .toAlignedRect()
                             .intersected(all.rect());
        return all.copy(px);
    }
    QImage grab(const QQuickItem* item) { return grab(sceneRect(item)); }

private:
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out)
    {
        if (item->objectName() == name)
            out.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child, name, out);
    }

    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QQuickItem> view_;
    bool exposed_ = false;
    QString error_;
};

// Every pixel the same colour: nothing drawn there.
inline bool uniform(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

// Draws the views at one text scale for as long as it lives.
class ScopedTextScale {
public:
    explicit ScopedTextScale(double scale) : saved_(Theme::textScale())
    {
        Theme::setTextScale(scale);
        QmlTheme::shared().appearanceChanged();
    }
    ~ScopedTextScale()
    {
        Theme::setTextScale(saved_);
        QmlTheme::shared().appearanceChanged();
    }

private:
    double saved_;
};

// The one initial property most views take.
inline QVariantMap modelProperty(QObject* model)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue(model));
    return properties;
}

// An item's name and place in the window, for failure messages.
inline std::string where(const QQuickItem* item)
{
    const QRectF r = ViewProbe::sceneRect(item);
    return QStringLiteral("%1 at %2,%3 %4x%5")
        .arg(item->objectName())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

} // namespace kestrin::test
