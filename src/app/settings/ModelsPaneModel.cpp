// The Models tab.
#include "app/settings/ModelsPaneModel.h"

#include "base/Error.h"
#include "base/Settings.h"
#include "notes/store/Store.h"
#include "models/KeyStore.h"
#include "models/OpenRouter.h"
#include "models/Prefs.h"

namespace kestrin {

// Takes a typed key through check, save and read-back, and keeps the two model ids in the
// settings. The typed text stays in key_ until a save is confirmed, while whether a key exists is
// a flag on the Store, refreshed from the key service after a save or removal. checking_ spans the
// whole save, blocking a second one and disabling the button. The functions in KeyService are
// called without a test for empty, so a replacement must supply those that get used.
ModelsPaneModel::KeyService ModelsPaneModel::KeyService::standard()
{
    KeyService k;
    k.check = [](QString key) { return OpenRouter::checkKey(std::move(key)); };
    k.save = [](const QString& key) { KeyStore::save(key); };
    k.load = [] { return KeyStore::load(); };
    return k;
}

ModelsPaneModel::ModelsPaneModel(QObject* parent) : ModelsPaneModel(Settings::shared(), KeyService::standard(), parent)
{
}

ModelsPaneModel::ModelsPaneModel(Settings& settings, KeyService keys, QObject* parent)
    : QObject(parent), settings_(settings), keys_(std::move(keys))
{
    // The model setters only write; this connection is what tells the view, also when the ids are
    // changed elsewhere.
    connect(settings_.watcher(), &SettingsWatcher::changed, this, [this](const QString& k) {
        if (k == QLatin1String("model") || k == QLatin1String("voiceModel"))
            Q_EMIT modelsChanged();
    });
}

void ModelsPaneModel::setStore(Store* store)
{
    if (store == store_)
        return;
    // Without this, key changes in the old store would still be announced here.
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    // Passed on as storeChanged because hasKey and keyPlaceholder notify through that signal.
    if (store_)
        connect(store_, &Store::hasKeyChanged, this, &ModelsPaneModel::storeChanged);
    Q_EMIT storeChanged();
}

void ModelsPaneModel::setKey(const QString& key)
{
    if (key == key_)
        return;
    key_ = key;
    Q_EMIT keyChanged();
    // saveEnabled depends on key_ and checking_, so both setters send stateChanged besides their
    // own signal.
    Q_EMIT stateChanged();
}

bool ModelsPaneModel::hasKey() const { return store_ && store_->hasKey(); }

QString ModelsPaneModel::keyPlaceholder() const
{
    return hasKey() ? QStringLiteral("Saved. Paste a new key to replace it") : QStringLiteral("sk-or-v1-…");
}

QString ModelsPaneModel::model() const
{
    return settings_.stringValue(QStringLiteral("model"), QString::fromLatin1(Prefs::defaultModel));
}

void ModelsPaneModel::setModel(const QString& id) { settings_.setString(QStringLiteral("model"), id); }

QString ModelsPaneModel::voiceModel() const
{
    // Falls back to the same default as the answer model, not to the model chosen there.
    return settings_.stringValue(QStringLiteral("voiceModel"), QString::fromLatin1(Prefs::defaultModel));
}

void ModelsPaneModel::setVoiceModel(const QString& id) { settings_.setString(QStringLiteral("voiceModel"), id); }

void ModelsPaneModel::setMessage(const QString& message)
{
    if (message == message_)
        return;
    message_ = message;
    Q_EMIT messageChanged();
}

void ModelsPaneModel::setChecking(bool checking)
{
    if (checking == checking_)
        return;
    checking_ = checking;
    Q_EMIT checkingChanged();
    Q_EMIT stateChanged();
}

void ModelsPaneModel::refreshHasKey()
{
    // Reads the key back instead of trusting the last action, so the flag follows what is really
    // stored. Without a store there is no flag to set.
    if (store_)
        store_->setHasKey(!keys_.load().isEmpty());
}

QCoro::Task<void> ModelsPaneModel::saveKey()
{
    // A second call during a check ends at once. Nothing suspends between this test and
    // setChecking, so two saves can't both get through.
    if (checking_)
        co_return;
    setChecking(true);
    setMessage({});
    // The field can be edited while the check is pending; the copy makes sure the key that was
    // checked is the one saved.
    const QString typed = key_;
    QPointer<ModelsPaneModel> self(this);
    QString failure;
    try {
        auto check = keys_.check(typed);
        co_await std::move(check);
    } catch (const Error& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The model may have been destroyed during the check; nothing is saved then.
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // key_ is left alone, so a rejected key stays in the field to be corrected.
        setMessage(failure);
        setChecking(false);
        co_return;
    }
    QString saveError;
    // A failed save doesn't return early: hasKey is refreshed and checking_ reset either way.
    try {
        keys_.save(typed);
    } catch (const Error& e) {
        saveError = e.message();
    } catch (const std::exception& e) {
        saveError = QString::fromUtf8(e.what());
    }
    refreshHasKey();
    // Only a key that reads back as the one typed was saved.
    if (saveError.isEmpty() && keys_.load() == KeyStore::trimmed(typed)) {
        // The comparison above uses the trimmed form of the typed text, so the raw text needn't
        // match what was read back.
        setKey({});
        setMessage(QStringLiteral("Key saved."));
    } else {
        // Without an exception the cause is a read-back that differs, and there is no detail to
        // add.
        setMessage(saveError.isEmpty() ? QStringLiteral("The key couldn't be saved. Try again.")
                                       : QStringLiteral("The key couldn't be saved: ") + saveError);
    }
    setChecking(false);
}

void ModelsPaneModel::removeKey()
{
    try {
        // Saving an empty key is how a key is removed.
        keys_.save(QString());
    } catch (const std::exception&) {
        // What is on disk decides below.
    }
    // If the removal failed, the old key still loads and hasKey stays true.
    refreshHasKey();
}

QString ModelsPaneModel::footnoteKey()
{
    return QStringLiteral("One OpenRouter key powers everything. Your key is stored only on this computer.");
}

QString ModelsPaneModel::footnoteModels()
{
    return QStringLiteral(
        "A small classifier model, reached through OpenRouter with the same key, first narrows your notes down, "
        "seeing about the first 500 characters of each candidate; "
        "the answer model then reads the full text of the notes that pass. The voice model must accept audio. "
        "Passwords and keys are masked before anything is sent, and nothing else leaves this computer.");
}

} // namespace kestrin
