// Types of the core library that views see by name, registered in the QML
// module without the core depending on QML.
#pragma once

#include "notes/store/Store.h"
#include "ask/ChatModel.h"
#include "ask/ChatTurnList.h"
#include "capture/LoginItem.h"
#include "capture/VoiceRecorder.h"
#include "home/DiscoveryRows.h"
#include "home/TileList.h"
#include "update/Updater.h"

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

struct DiscoveryRowsForeign {
    Q_GADGET
    QML_FOREIGN(kestrin::DiscoveryRows)
    QML_NAMED_ELEMENT(DiscoveryRows)
    QML_UNCREATABLE("The Home screen owns its rows.")
};

struct TileListForeign {
    Q_GADGET
    QML_FOREIGN(kestrin::TileList)
    QML_NAMED_ELEMENT(TileList)
    QML_UNCREATABLE("The Home screen owns its cards.")
};

struct UpdaterForeign {
    Q_GADGET
    QML_FOREIGN(kestrin::Updater)
    QML_NAMED_ELEMENT(Updater)
    QML_UNCREATABLE("The updater is made by the application.")
};

// The one open-at-login switch, as the singleton LoginItem.
struct LoginItemForeign {
    Q_GADGET
    QML_FOREIGN(kestrin::LoginItem)
    QML_NAMED_ELEMENT(LoginItem)
    QML_SINGLETON

public:
    static LoginItem* create(QQmlEngine*, QJSEngine*)
    {
        LoginItem* item = &LoginItem::shared();
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        return item;
    }
};

// The dictation recorder: one per new-note sheet.
struct VoiceRecorderForeign {
    Q_GADGET
    QML_FOREIGN(kestrin::VoiceRecorder)
    QML_NAMED_ELEMENT(VoiceRecorder)
};

} // namespace kestrin
