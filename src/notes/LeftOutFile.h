// A file in the notes folder that holds no note Kestrin serves, and why
// ("not text", "too large (over 10 MB)", "can't be read (Permission denied)").
// The notes host names them after each bulk read; a sync keeps the list in
// the index, where `kestrin doctor` and Settings read it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace kestrin {

struct LeftOutFile {
    QString name; // relative to the notes folder; a folder ends in "/"
    QString reason;

    friend bool operator==(const LeftOutFile&, const LeftOutFile&) = default;

    // As JSON: [{"name": …, "reason": …}, …]. Entries that aren't two texts
    // are skipped; anything but an array is an empty list.
    static QByteArray toJson(const QList<LeftOutFile>& files);
    static QList<LeftOutFile> fromJson(const QByteArray& json);
};

} // namespace kestrin
