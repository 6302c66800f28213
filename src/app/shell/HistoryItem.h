// One recent question or search.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace kestrin {

struct HistoryItem {
    enum class Kind { ask, search };

    QUuid id;
    QString text;
    Kind kind = Kind::ask;
    QDateTime date;

    bool operator==(const HistoryItem&) const = default;
};

} // namespace kestrin
