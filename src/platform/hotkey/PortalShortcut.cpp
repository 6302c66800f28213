// The portal's shortcut records on D-Bus.
#include "platform/hotkey/PortalShortcut.h"

#include <QDBusMetaType>

namespace kestrin {

// Registers the shortcut record and its list with QtDBus, which then marshals both through the two
// stream operators below.
void PortalShortcut::registerTypes()
{
    static const bool once = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)once;
}

QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut)
{
    out.beginStructure();
    // Member order is the wire format, so the reader below has to take id and then properties in
    // the same order.
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut)
{
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

} // namespace kestrin
