// The 30 most recent questions and searches, newest first, no repeated text
// within one kind, kept in the settings store as one JSON array under a key
// ("history.v1", or "history.demo.v1" in demo mode). Main thread.
#pragma once

#include "app/shell/HistoryItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <optional>

namespace kestrin {

class Settings;

class History : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application.")

public:
    static constexpr int kLimit = 30;

    History(Settings& defaults, QString key, QObject* parent = nullptr);

    // "history.demo.v1" in demo mode, else "history.v1".
    static QString keyFor(bool demo);

    const QList<HistoryItem>& items() const { return items_; }
    // Replaces the list; callers save afterwards.
    void setItems(QList<HistoryItem> items);
    const QString& key() const { return key_; }

    void add(const QString& text, HistoryItem::Kind kind);
    void remove(const QUuid& id);
    void save();

    Q_INVOKABLE void addQuestion(const QString& text) { add(text, HistoryItem::Kind::ask); }
    Q_INVOKABLE void addSearch(const QString& text) { add(text, HistoryItem::Kind::search); }
    Q_INVOKABLE void removeId(const QString& id) { remove(QUuid::fromString(id)); }
    // The items as {id, text, kind, date} maps, newest first.
    QVariantList entries() const;

    // The stored form.
    static QByteArray encode(const QList<HistoryItem>& items);
    static std::optional<QList<HistoryItem>> decode(const QByteArray& data);

Q_SIGNALS:
    void itemsChanged();

private:
    Settings& defaults_;
    QString key_;
    QList<HistoryItem> items_;
};

} // namespace kestrin
