// Types of the core library that views see by name, registered in the QML
// module without the core depending on QML.
#pragma once

#include "notes/store/Store.h"
#include "update/Updater.h"

#include <QQmlEngine>

namespace kestrin {

struct StoreForeign {
    Q_GADGET
    QML_FOREIGN(kestrin::Store)
    QML_NAMED_ELEMENT(Store)
    QML_UNCREATABLE("The store is made by the application.")
};

struct UpdaterForeign {
    Q_GADGET
    QML_FOREIGN(kestrin::Updater)
    QML_NAMED_ELEMENT(Updater)
    QML_UNCREATABLE("The updater is made by the application.")
};

} // namespace kestrin
