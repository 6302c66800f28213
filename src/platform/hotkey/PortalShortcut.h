// One shortcut as the desktop portal's global shortcuts carry it on D-Bus,
// a(sa{sv}): the shortcut's id and its properties ("description",
// "preferred_trigger" when asking; "trigger_description" in answers).
#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace kestrin {

struct PortalShortcut {
    QString id;
    QVariantMap properties;

    // Makes the type and its list known to QtDBus (once per process is enough).
    static void registerTypes();
};

QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut);

} // namespace kestrin

Q_DECLARE_METATYPE(kestrin::PortalShortcut)
