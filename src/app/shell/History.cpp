// Recent questions and searches and their stored JSON form.
#include "app/shell/History.h"

#include "base/Settings.h"
#include "text/CaseFold.h"
#include "text/Graphemes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace kestrin {

namespace {

// Dates are stored as seconds since 1 January 2001 UTC, the platform's reference date.
const QDateTime& referenceDate()
{
    static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return ref;
}

bool sameIgnoringCase(const QString& a, const QString& b) { return text::equalsIgnoringCase(a, b); }

// These words are also the stored form that decode() matches, so changing one makes lists already
// saved unreadable.
QString kindName(HistoryItem::Kind k)
{
    return k == HistoryItem::Kind::ask ? QStringLiteral("ask") : QStringLiteral("search");
}

} // namespace

History::History(Settings& defaults, QString key, QObject* parent)
    : QObject(parent), defaults_(defaults), key_(std::move(key))
{
    // A missing key or bytes that decode() refuses leave the list empty. The refused bytes stay in
    // the settings until the next save() writes over them.
    if (defaults_.contains(key_)) {
        if (std::optional<QList<HistoryItem>> stored = decode(defaults_.bytesValue(key_)))
            items_ = std::move(*stored);
    }
}

QString History::keyFor(bool demo) { return demo ? QStringLiteral("history.demo.v1") : QStringLiteral("history.v1"); }

void History::setItems(QList<HistoryItem> items)
{
    items_ = std::move(items);
    Q_EMIT itemsChanged();
}

// A repeat moves to the front instead of appearing twice, with a new id, date and spelling. After
// the question "Tax", asking "tax" leaves only "tax", while a search for "Tax" stays, since the
// kinds are compared too.
void History::add(const QString& text, HistoryItem::Kind kind)
{
    const QString trimmed = text.trimmed();
    // Counted after trimming, in graphemes: " a " is one and is ignored, as is a lone emoji built
    // from several code points.
    if (text::graphemeCount(trimmed) < 2)
        return;
    items_.removeIf([&](const HistoryItem& it) { return it.kind == kind && sameIgnoringCase(it.text, trimmed); });
    items_.prepend(HistoryItem{QUuid::createUuid(), trimmed, kind, QDateTime::currentDateTimeUtc()});
    // A loop, since setItems() takes a list of any length and several items may be over the limit.
    while (items_.size() > kLimit)
        items_.removeLast();
    Q_EMIT itemsChanged();
    save();
}

void History::remove(const QUuid& id)
{
    // An unknown id changes nothing and emits nothing, though the list is still saved.
    if (items_.removeIf([&](const HistoryItem& it) { return it.id == id; }) > 0)
        Q_EMIT itemsChanged();
    save();
}

void History::save() { defaults_.setBytes(key_, encode(items_)); }

QVariantList History::entries() const
{
    QVariantList out;
    for (const HistoryItem& it : items_)
        out.append(QVariantMap{{QStringLiteral("id"), it.id.toString(QUuid::WithoutBraces)},
                               {QStringLiteral("text"), it.text},
                               {QStringLiteral("kind"), kindName(it.kind)},
                               {QStringLiteral("date"), it.date}});
    return out;
}

QByteArray History::encode(const QList<HistoryItem>& items)
{
    QJsonArray array;
    for (const HistoryItem& it : items) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), it.id.toString(QUuid::WithoutBraces).toUpper());
        o.insert(QStringLiteral("text"), it.text);
        o.insert(QStringLiteral("kind"), kindName(it.kind));
        // Fractions keep the milliseconds: 1500 ms after the reference date is stored as 1.5, and
        // earlier dates are negative.
        o.insert(QStringLiteral("date"), double(referenceDate().msecsTo(it.date)) / 1000.0);
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// All or nothing: one malformed item refuses the whole list, so callers never get part of it. An
// empty array is a valid empty list; empty bytes are not JSON and give nullopt.
std::optional<QList<HistoryItem>> History::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<HistoryItem> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        const QJsonValue id = o.value(QLatin1String("id"));
        const QJsonValue text = o.value(QLatin1String("text"));
        const QJsonValue kind = o.value(QLatin1String("kind"));
        const QJsonValue date = o.value(QLatin1String("date"));
        if (!id.isString() || !text.isString() || !kind.isString() || !date.isDouble())
            return std::nullopt;
        const QUuid uuid = QUuid::fromString(id.toString());
        // fromString() also takes the form in braces, 38 characters long; the length check admits
        // only the 36 of encode()'s form, in either letter case.
        if (uuid.isNull() || id.toString().size() != 36)
            return std::nullopt;
        HistoryItem item;
        item.id = uuid;
        item.text = text.toString();
        if (kind.toString() == QLatin1String("ask"))
            item.kind = HistoryItem::Kind::ask;
        else if (kind.toString() == QLatin1String("search"))
            item.kind = HistoryItem::Kind::search;
        else
            return std::nullopt;
        // Rounded, because the product can fall just short: 1.005 * 1000.0 is slightly under 1005,
        // and cutting it off would lose a millisecond on reading back.
        item.date = referenceDate().addMSecs(qint64(std::llround(date.toDouble() * 1000.0)));
        out.append(item);
    }
    return out;
}

} // namespace kestrin
