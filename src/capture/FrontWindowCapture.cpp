// The front-window capture and its log line.
#include "capture/FrontWindowCapture.h"

#include "capture/CaptureLog.h"
#include "capture/WindowSource.h"

namespace kestrin::FrontWindowCapture {

QString pageTitle(const QString& windowTitle)
{
    // The rightmost of the three separators wins, so "Docs - Intro — Browser" gives "Docs -
    // Intro"; -1 means none was found.
    qsizetype cut = -1;
    for (const QString& separator : {QStringLiteral(" \u2014 "), QStringLiteral(" \u2013 "), QStringLiteral(" - ")})
        cut = std::max(cut, windowTitle.lastIndexOf(separator));
    // A separator at index 0 would leave an empty title, so that title is kept whole, like one
    // without a separator.
    return cut > 0 ? windowTitle.left(cut) : windowTitle;
}

std::optional<CaptureInput> capture(WindowSource& windows)
{
    const std::optional<FrontApp> app = windows.frontApp();
    if (!app) {
        captureLog(QStringLiteral("no other app's window on screen"));
        return std::nullopt;
    }
    CaptureInput c;
    c.source = app->name;
    if (app->browser && app->windowTitle && !app->windowTitle->isEmpty())
        c.pageTitle = pageTitle(*app->windowTitle);
    if (app->browser) {
        const PageAddress address = windows.pageAddress(*app);
        c.url = address.url;
        if (!address.url)
            captureLog(QStringLiteral("no page address: %1").arg(address.why));
    }
    c.image = windows.snapshotWindow(app->pid);

    const QString image = c.image ? QStringLiteral("%1\u00D7%2").arg(c.image->size.width()).arg(c.image->size.height())
                                  : QStringLiteral("none");
    // Only the host goes into this line, so the page's path and query stay out of it.
    const QString host = c.url && !c.url->host().isEmpty() ? c.url->host() : QStringLiteral("none");
    // All three values go through one arg call, so a "%2" inside an app's name is not replaced in
    // turn.
    captureLog(
        QStringLiteral("snapped %1: image %2, page %3").arg(app->name.value_or(QStringLiteral("?")), image, host));
    // Checked after logging, so an attempt that got nothing still leaves its line.
    if (c.isEmpty())
        return std::nullopt;
    return c;
}

} // namespace kestrin::FrontWindowCapture
