// The program-wide wiring of the lower layers to the layers above them.
#include "platform/Adapters.h"

#include "notes/store/Store.h"
#include "notes/web/LinkEnricher.h"
#include "privacy/Redactor.h"
#include "models/KeyStore.h"
#include "capture/LoginItem.h"
#include "update/Usage.h"
#include "platform/autostart/XdgAutostart.h"
#include "platform/reminders/FolderReminderService.h"

namespace kestrin {

void installAdapters()
{
    Store::setKeyPresence([] { return !KeyStore::load().isEmpty(); });
    Store::setSearchCounter([] { Usage::count(Usage::Event::search); });
    LinkEnricher::setSecretTest([](const QString& text) { return Redactor::holdsSecret(text); });
    LoginItem::setSystemService([] { return std::make_unique<XdgAutostart>(); });
    // Lives until exit.
    static auto* const reminders = new FolderReminderService;
    ReminderService::install(reminders);
}

} // namespace kestrin
