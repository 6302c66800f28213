// The demo reel's notification and busy flag.
#include "devtools/DemoReel.h"

#include "app/shell/AppNotifications.h"

#include <QVariantMap>

namespace kestrin::DemoReel {

namespace {
bool busy = false;
}

void post(const QString& action, const QString& argument)
{
    QVariantMap info;
    info.insert(QStringLiteral("do"), action);
    info.insert(QStringLiteral("arg"), argument);
    Q_EMIT AppNotifications::shared().demoReel(info);
}

bool chatBusy() { return busy; }
void setChatBusy(bool on) { busy = on; }

} // namespace kestrin::DemoReel
