// Page snapshots: the process prepared for the web view at start, and the web
// view module (platform/webview) loaded on the first snapshot.
#include "app/links/WebSnapshot.h"

#include "base/InstallLayout.h"
#include "platform/webview/PageSnapshotter.h"
#include "app/links/CheckingProxy.h"
#include "app/links/LinkReach.h"
#include "app/links/RequestGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>
#include <QQuickWindow>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcWebSnapshot, "kestrin.websnapshot")

namespace kestrin::WebSnapshot {

namespace {

// The listening socket of the checking proxy, made before the web engine
// reads its command line; -1 when there is none.
qintptr reservedProxySocket = -1;
bool prepared = false;

// The process's checking proxy, serving on the reserved socket; null when the
// process wasn't prepared. The web view reaches the network only through it.
CheckingProxy* proxy()
{
    static CheckingProxy* p = []() -> CheckingProxy* {
        if (reservedProxySocket < 0)
            return nullptr;
        auto* made = new CheckingProxy(LinkReach::forLinks(), {}, QCoreApplication::instance());
        if (!made->adopt(reservedProxySocket)) {
            delete made;
            return nullptr;
        }
        return made;
    }();
    return p;
}

// The web view module's snapshotter, looked for once; the module stays loaded.
PageSnapshotter* snapshotter()
{
    static PageSnapshotter* s = []() -> PageSnapshotter* {
        QLibrary library(QDir(InstallLayout::programDir()).filePath(QString::fromLatin1(kPageSnapshotterModule)));
        using Entry = PageSnapshotter* (*)();
        const auto entry = reinterpret_cast<Entry>(library.resolve(kPageSnapshotterEntry));
        if (!entry) {
            qCWarning(lcWebSnapshot).noquote() << "Page snapshots cannot be taken:" << library.errorString();
            return nullptr;
        }
        return entry();
    }();
    return s;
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
    // What the web engine asks of the process before the application object
    // exists: one OpenGL context its views share (the application object makes
    // it) and Qt Quick drawing through OpenGL. The engine itself is loaded
    // with the first snapshot.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    prepared = true;
}

bool available()
{
    if (!prepared || !QCoreApplication::instance() || !QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        return false;
    PageSnapshotter* s = snapshotter();
    return s && s->available();
}

quint16 proxyPort()
{
    CheckingProxy* checking = proxy();
    return checking ? checking->port() : 0;
}

QCoro::Task<QImage> take(QUrl url)
{
    CheckedFetch::Reach reach = CheckedFetch::Reach::internet();
    co_return co_await take(std::move(url), std::move(reach));
}

QCoro::Task<QImage> take(QUrl url, CheckedFetch::Reach given)
{
    CheckedFetch::Reach reach = LinkReach::effective(std::move(given));
    auto guard = std::make_shared<RequestGuard>(reach);
    // Checked here too, and first, so a refused address never loads the engine.
    if (!guard->allows(url))
        co_return QImage();
    // Without the checking proxy there is no snapshot.
    CheckingProxy* checking = proxy();
    if (!checking || !available())
        co_return QImage();
    checking->setReach(std::move(reach));
    PageSnapshotter::Page page;
    page.url = std::move(url);
    page.size = QSize(kWidth, kHeight);
    page.loadLimitMs = kLoadLimitMs;
    page.settleMs = kSettleMs;
    page.allows = [guard](const QUrl& request) { return guard->admits(request); };
    QCoro::Task<QImage> taking = snapshotter()->take(std::move(page));
    co_return co_await taking;
}

} // namespace kestrin::WebSnapshot
