// The address a web browser shows, read from its address field through the
// desktop's accessibility bus (AT-SPI), the one place Firefox and Chromium
// expose it to other programs. The browser's process is found among the
// accessible applications by its process id; its tree is searched, outside
// web pages, for a text entry named as an address field ("Search or enter
// address", "Address and search bar"). Only http and https addresses count.
// Blocking: call it off the main thread.
#pragma once

#include "capture/WindowSource.h"

#include <QDBusConnection>
#include <QUrl>

#include <memory>
#include <optional>

namespace kestrin {

class AtspiPageAddress {
public:
    // `session`: where the accessibility bus is asked for (org.a11y.Bus).
    explicit AtspiPageAddress(QDBusConnection session = QDBusConnection::sessionBus());
    ~AtspiPageAddress();

    PageAddress find(qint64 pid);

    // What an address field's text means: "https://a.org/x" as it is,
    // "a.org/x" as https; nothing for search words or other schemes.
    static std::optional<QUrl> addressFrom(const QString& text);

    // AT-SPI's role numbers used here.
    static constexpr uint kRoleEntry = 79;
    static constexpr uint kRoleDocumentFrame = 82;
    static constexpr uint kRoleDocumentWeb = 95;
    // The largest number of accessible objects read in one search.
    static constexpr int kMostObjects = 4000;

private:
    std::optional<QDBusConnection> accessibilityBus(QString* why);

    QDBusConnection session_;
    QString busName_;
};

} // namespace kestrin
