// The store the application runs with while it has no notes index to open:
// it knows whether a model key is saved and holds no notes, and a sync does
// nothing, as a store without an index does.
#pragma once

#include "app/StoreApi.h"

namespace kestrin {

class StoreWithoutIndex : public StoreApi {
    Q_OBJECT
public:
    // Reads whether a key is saved (KeyStore::load).
    explicit StoreWithoutIndex(QObject* parent = nullptr);

    bool hasKey() const override { return hasKey_; }
    void setHasKey(bool on) override;
    bool syncing() const override { return false; }
    QString status() const override { return {}; }
    std::optional<QString> error() const override { return std::nullopt; }
    QList<Note> notes() const override { return {}; }
    std::optional<Note> note(const QString&) const override { return std::nullopt; }
    QCoro::Task<> sync(bool) override;

private:
    bool hasKey_ = false;
};

} // namespace kestrin
