// Types of the core library that views see by name, registered in the QML
// module without the core depending on QML.
#pragma once

#include "ask/ChatModel.h"
#include "ask/ChatTurnList.h"
#include "notes/store/Store.h"

#include <QQmlEngine>

namespace kestrin {

struct StoreForeign {
    Q_GADGET
    QML_FOREIGN(kestrin::Store)
    QML_NAMED_ELEMENT(Store)
    QML_UNCREATABLE("The store is made by the application.")
};

struct ChatModelForeign {
    Q_GADGET
    QML_FOREIGN(kestrin::ChatModel)
    QML_NAMED_ELEMENT(ChatModel)
    QML_UNCREATABLE("Each main window makes its own conversation.")
};

struct ChatTurnListForeign {
    Q_GADGET
    QML_FOREIGN(kestrin::ChatTurnList)
    QML_NAMED_ELEMENT(ChatTurnList)
    QML_UNCREATABLE("The conversation owns its turns.")
};

} // namespace kestrin
