// The off-screen web view that takes page snapshots.
#include "app/links/WebSnapshot.h"

#include "app/links/CheckingProxy.h"
#include "app/links/RequestGuard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtWebEngineQuick/QQuickWebEngineProfile>
#include <QtWebEngineQuick/QtWebEngineQuick>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <unistd.h>

namespace kestrin::WebSnapshot {

namespace {

using namespace std::chrono_literals;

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

// The listening socket of the checking proxy, made before the web engine
// reads its command line; -1 when there is none.
qintptr reservedProxySocket = -1;

// The process's checking proxy, serving on the reserved socket; null when the
// process wasn't prepared. The web view reaches the network only through it.
CheckingProxy* proxy()
{
    static CheckingProxy* p = [] () -> CheckingProxy* {
        if (reservedProxySocket < 0)
            return nullptr;
        auto* made = new CheckingProxy(CheckedFetch::Reach::internet(), {}, QCoreApplication::instance());
        if (!made->adopt(reservedProxySocket)) {
            delete made;
            return nullptr;
        }
        return made;
    }();
    return p;
}

QQmlEngine& engine()
{
    static QQmlEngine* e = new QQmlEngine(QCoreApplication::instance());
    return *e;
}

} // namespace

void prepareProcess()
{
    // Chromium refuses to start its sandbox as root; a desktop user keeps it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Every request of the web view goes through our checking proxy, which
    // looks names up itself and connects to the address it checked; the
    // engine's own lookup would let a name answer differently the second
    // time. Loopback goes through it too (no implicit bypass).
    quint16 port = 0;
    reservedProxySocket = CheckingProxy::reserve(&port);
    if (reservedProxySocket >= 0) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        flags += " --proxy-server=http://127.0.0.1:" + QByteArray::number(port) + " --proxy-bypass-list=<-loopback>";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    }
    QtWebEngineQuick::initialize();
}

bool available()
{
    // Without the shared contexts set before the application object, making
    // a web view crashes; without the QML module there is none to make.
    static const bool ok = [] {
        if (!QCoreApplication::instance() || !QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
            return false;
        QQmlComponent probe(&engine());
        probe.setData("import QtWebEngine\nimport QtQml\nQtObject {}", QUrl());
        return probe.isReady();
    }();
    return ok;
}

QCoro::Task<QImage> take(QUrl url)
{
    CheckedFetch::Reach reach = CheckedFetch::Reach::internet();
    co_return co_await take(std::move(url), std::move(reach));
}

QCoro::Task<QImage> take(QUrl url, CheckedFetch::Reach reach)
{
    // Without the checking proxy there is no snapshot.
    CheckingProxy* checking = proxy();
    if (!available() || !checking)
        co_return QImage();
    checking->setReach(reach);
    auto guard = std::make_unique<RequestGuard>(std::move(reach));
    // Checked here too, so a refused address never starts the engine.
    if (!guard->allows(url))
        co_return QImage();

    // A fresh private profile per snapshot: nothing carries over.
    auto* profile = new QQuickWebEngineProfile();
    profile->setOffTheRecord(true);
    profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    profile->setUrlRequestInterceptor(guard.get());

    QQmlComponent component(&engine());
    component.setData(kPage, QUrl());
    QPointer<QQuickWindow> window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        delete profile;
        co_return QImage();
    }
    QObject* view = window->property("view").value<QObject*>();
    view->setProperty("profile", QVariant::fromValue(profile));
    window->resize(kWidth, kHeight);
    window->setPosition(-9000, -9000);
    window->show();

    LoadWait wait(view);
    QObject::connect(view, SIGNAL(loadingChanged(QWebEngineLoadingInfo)), &wait, SLOT(check()));
    QTimer::singleShot(kLoadLimitMs, &wait, &LoadWait::end);
    view->setProperty("url", url);
    if (!wait.hasEnded()) {
        auto ending = qCoro(&wait, &LoadWait::ended);
        co_await ending;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(kSettleMs));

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

} // namespace kestrin::WebSnapshot

#include "WebSnapshot.moc"
