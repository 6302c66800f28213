// Property lists as files carry them (.webloc, .webarchive), in binary
// ("bplist00") or XML form, read into Qt values: a dictionary is a
// QVariantMap, an array a QVariantList, a string a QString, data a
// QByteArray, an integer a qint64, a real a double, a boolean a bool and a
// date a QDateTime (UTC). Outside bytes: any input gives a value or none,
// never a crash, in time linear in its size (shared objects of a binary list
// are read once; cycles and lists nested too deep are refused).
//
//   std::optional<QVariant> list = PropertyList::parse(bytes);
//   QVariantMap top = list ? list->toMap() : QVariantMap();
#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace kestrin::PropertyList {

std::optional<QVariant> parse(const QByteArray& bytes);

} // namespace kestrin::PropertyList
