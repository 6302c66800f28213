// The desktop's windows as a capture sees them: which application the user is
// looking at (not this one) and a picture of its window. The X11 source
// (platform/frontwindow) is the real one; without it nothing is on screen.
#pragma once

#include "capture/CaptureInput.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrin {

struct FrontApp {
    qint64 pid = 0;
    // The application's name as the desktop gives it (WM_CLASS); none when unknown.
    std::optional<QString> name;
    // The title of the window that made it the front application.
    std::optional<QString> windowTitle;
    // A web browser: its window title is the page's title and the browser's name.
    bool browser = false;
};

// A browser's page address, or why there is none.
struct PageAddress {
    std::optional<QUrl> url;
    QString why;
};

class WindowSource {
public:
    virtual ~WindowSource() = default;

    // The application in front when it isn't this one, else the owner of the
    // topmost ordinary window of another application wider than 200 and
    // taller than 150; none when there is no such window. Blocking.
    virtual std::optional<FrontApp> frontApp() = 0;
    // A picture of the topmost ordinary window of process `pid` wider than 200
    // and taller than 150, at the size ImageScale::snapshotSize gives; none
    // when there is no such window or it can't be read.
    virtual std::optional<CapturedImage> snapshotWindow(qint64 pid) = 0;
    // The address of the page the browser `app` shows; none (with the
    // reason) where the desktop doesn't tell. Blocking.
    virtual PageAddress pageAddress(const FrontApp& app)
    {
        (void)app;
        return {std::nullopt, QStringLiteral("this desktop doesn't tell other programs a browser's address")};
    }

    static WindowSource& shared();
    static void setShared(WindowSource* source);
};

} // namespace kestrin
