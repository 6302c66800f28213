// The one notification centre of the process.
#include "app/shell/AppNotifications.h"

namespace kestrin {

AppNotifications& AppNotifications::shared()
{
    static AppNotifications* centre = new AppNotifications;
    return *centre;
}

AppNotifications* AppNotifications::create(QQmlEngine*, QJSEngine*)
{
    AppNotifications* centre = &shared();
    QJSEngine::setObjectOwnership(centre, QJSEngine::CppOwnership);
    return centre;
}

} // namespace kestrin
