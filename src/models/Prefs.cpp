// Model preferences over the per-user settings store.
#include "models/Prefs.h"

#include "base/Settings.h"

namespace kestrin::Prefs {

QString string(const Settings& store, const QString& key)
{
    // Only an empty result selects the default; text made of spaces counts as set. The other
    // functions here all end in this overload, so the fallback lives in one place.
    const QString value = store.stringValue(key);
    return value.isEmpty() ? QString::fromLatin1(defaultModel) : value;
}

QString string(const QString& key) { return string(Settings::shared(), key); }

QString model() { return string(QStringLiteral("model")); }

QString voiceModel() { return string(QStringLiteral("voiceModel")); }

} // namespace kestrin::Prefs
