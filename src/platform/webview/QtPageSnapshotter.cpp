// The web view module: page snapshots through Qt WebEngine's QML view in a
// window no screen shows, one fresh private profile per snapshot.
#include "platform/webview/PageSnapshotter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEngineUrlRequestInterceptor>
#include <QtWebEngineQuick/QQuickWebEngineProfile>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace {

using kestrin::PageSnapshotter;

const char* kPage = R"qml(
import QtQuick
import QtQuick.Window
import QtWebEngine

Window {
    property alias view: view
    flags: Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    WebEngineView {
        id: view
        anchors.fill: parent
    }
}
)qml";

// Every request of the page, before it is sent: the caller's check decides.
class Interceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit Interceptor(PageSnapshotter::RequestCheck allows) : allows_(std::move(allows)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!allows_ || !allows_(info.requestUrl()))
            info.block(true);
    }

private:
    PageSnapshotter::RequestCheck allows_;
};

// Ends the wait of one snapshot: the page finished or failed, or time ran out.
class LoadWait : public QObject {
    Q_OBJECT
public:
    explicit LoadWait(QObject* view) : view_(view) {}
    void end()
    {
        if (!ended_) {
            ended_ = true;
            Q_EMIT ended();
        }
    }
    bool hasEnded() const { return ended_; }
public Q_SLOTS:
    // Finished or failed: the view is no longer loading.
    void check()
    {
        if (view_ && !view_->property("loading").toBool())
            end();
    }
Q_SIGNALS:
    void ended();

private:
    QPointer<QObject> view_;
    bool ended_ = false;
};

class QtPageSnapshotter final : public PageSnapshotter {
public:
    bool available() override
    {
        // Without the shared contexts set before the application object, making
        // a web view crashes; without the QML module there is none to make.
        if (!checked_) {
            checked_ = true;
            if (QCoreApplication::instance() && QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
                QQmlComponent probe(&engine());
                probe.setData("import QtWebEngine\nimport QtQml\nQtObject {}", QUrl());
                available_ = probe.isReady();
            }
        }
        return available_;
    }

    QCoro::Task<QImage> take(Page page) override
    {
        if (!available())
            co_return QImage();
        // The interceptor outlives the profile that calls it.
        auto interceptor = std::make_unique<Interceptor>(std::move(page.allows));
        auto* profile = new QQuickWebEngineProfile();
        profile->setOffTheRecord(true);
        profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
        profile->setUrlRequestInterceptor(interceptor.get());

        QQmlComponent component(&engine());
        component.setData(kPage, QUrl());
        QPointer<QQuickWindow> window = qobject_cast<QQuickWindow*>(component.create());
        if (!window) {
            delete profile;
            co_return QImage();
        }
        QObject* view = window->property("view").value<QObject*>();
        view->setProperty("profile", QVariant::fromValue(profile));
        window->resize(page.size);
        window->setPosition(-9000, -9000);
        window->show();

        LoadWait wait(view);
        QObject::connect(view, SIGNAL(loadingChanged(QWebEngineLoadingInfo)), &wait, SLOT(check()));
        QTimer::singleShot(page.loadLimitMs, &wait, &LoadWait::end);
        view->setProperty("url", page.url);
        if (!wait.hasEnded()) {
            auto ending = qCoro(&wait, &LoadWait::ended);
            co_await ending;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(page.settleMs));

        QImage picture;
        if (window) {
            window->update();
            picture = window->grabWindow();
            window->hide();
            delete window.data();
        }
        delete profile;
        co_return picture;
    }

private:
    QQmlEngine& engine()
    {
        if (!engine_)
            engine_ = new QQmlEngine(QCoreApplication::instance());
        return *engine_;
    }

    QQmlEngine* engine_ = nullptr;
    bool checked_ = false;
    bool available_ = false;
};

} // namespace

extern "C" Q_DECL_EXPORT PageSnapshotter* kestrin_page_snapshotter()
{
    static QtPageSnapshotter snapshotter;
    return &snapshotter;
}

#include "QtPageSnapshotter.moc"
