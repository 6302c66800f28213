// The Models tab of the settings window: the OpenRouter key (typed, checked
// with the service, saved, removed) and the two model ids, stored as typed.
// The key itself never goes into the settings store, only through the key
// file, and only after the service accepted it.
#pragma once

#include "notes/store/Store.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kestrin {

class Settings;

class ModelsPaneModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrin::Store* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(bool hasKey READ hasKey NOTIFY storeChanged)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString keyPlaceholder READ keyPlaceholder NOTIFY storeChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelsChanged)
    Q_PROPERTY(QString voiceModel READ voiceModel WRITE setVoiceModel NOTIFY modelsChanged)
    Q_PROPERTY(QString footnoteKey READ footnoteKey CONSTANT)
    Q_PROPERTY(QString footnoteModels READ footnoteModels CONSTANT)

public:
    // How a key is checked with the service, saved and read back.
    struct KeyService {
        std::function<QCoro::Task<void>(QString key)> check;
        std::function<void(const QString& key)> save;
        std::function<QString()> load;
        static KeyService standard();
    };

    explicit ModelsPaneModel(QObject* parent = nullptr);
    ModelsPaneModel(Settings& settings, KeyService keys, QObject* parent = nullptr);

    Store* store() const { return store_; }
    void setStore(Store* store);
    QString key() const { return key_; }
    void setKey(const QString& key);
    QString message() const { return message_; }
    bool checking() const { return checking_; }
    bool hasKey() const;
    bool saveEnabled() const { return !key_.isEmpty() && !checking_; }
    QString keyPlaceholder() const;
    QString model() const;
    void setModel(const QString& id);
    QString voiceModel() const;
    void setVoiceModel(const QString& id);

    // Checks the typed key; when the service takes it, saves it and says
    // "Key saved." only once the key file gives it back.
    QCoro::Task<void> saveKey();
    Q_INVOKABLE void startSaveKey() { saveKey(); }
    Q_INVOKABLE void removeKey();

    static QString footnoteKey();
    static QString footnoteModels();

Q_SIGNALS:
    void storeChanged();
    void keyChanged();
    void messageChanged();
    void checkingChanged();
    void stateChanged();
    void modelsChanged();

private:
    void setMessage(const QString& message);
    void setChecking(bool checking);
    void refreshHasKey();

    Settings& settings_;
    KeyService keys_;
    QPointer<Store> store_;
    QString key_;
    QString message_;
    bool checking_ = false;
};

} // namespace kestrin
