// The off-screen web view behind page snapshots (app/links/WebSnapshot), as a
// module of its own (kestrin-webview.so, beside the programs): Qt WebEngine is
// by far the largest library the application could link, so the application
// loads it the first time it takes a snapshot, not at every start.
//
// The module draws and nothing more: which addresses a page may reach is the
// caller's decision, asked for every request the page makes (its own and each
// subresource's, at every redirect), from the engine's threads.
#pragma once

#include <QImage>
#include <QSize>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kestrin {

class PageSnapshotter {
public:
    // Whether a request to this address may be sent; called from any thread.
    using RequestCheck = std::function<bool(const QUrl&)>;

    struct Page {
        QUrl url;
        QSize size;
        int loadLimitMs = 0; // the longest wait for the page to load
        int settleMs = 0;    // the wait after it has loaded, before the picture
        RequestCheck allows;
    };

    virtual ~PageSnapshotter() = default;
    // Whether a web view can be made in this process.
    virtual bool available() = 0;
    // A picture of the page in a private, non-persistent profile, or a null
    // image. Main thread.
    virtual QCoro::Task<QImage> take(Page page) = 0;
};

// The module's entry point: extern "C" kestrin::PageSnapshotter* kestrin_page_snapshotter(),
// a snapshotter that lives as long as the program.
inline constexpr char kPageSnapshotterEntry[] = "kestrin_page_snapshotter";
// The module's file name inside the programs' folder.
inline constexpr char kPageSnapshotterModule[] = "kestrin-webview.so";

} // namespace kestrin
