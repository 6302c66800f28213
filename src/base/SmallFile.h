// Reading a whole file of our own or the person's (settings, the access
// policy, the key, a reminders or notes file) that must be a regular file of
// bounded size: a link to /dev/zero, a FIFO or a device is refused at once,
// never waited on or read without end.
//
//   const SmallFile f = SmallFile::read(path, 4 << 20);
//   if (f.status == SmallFile::Status::refused) log(f.problem);   // "it isn't a regular file"
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin {

struct SmallFile {
    enum class Status { read, missing, refused };
    enum class Links { follow, refuse };

    Status status = Status::missing;
    QByteArray bytes;
    // Why it was refused, as the end of a sentence: "it isn't a regular file",
    // "it is larger than 4 MiB", "it is a link", "it can't be read (Permission denied)".
    QString problem;
    // The owner and mode of what was read (for files whose owner matters).
    unsigned owner = 0;
    unsigned mode = 0;

    static SmallFile read(const QString& path, qint64 mostBytes, Links links = Links::follow);

    // "4 MiB", "64 KiB", "512 bytes".
    static QString sizeText(qint64 bytes);
};

} // namespace kestrin
