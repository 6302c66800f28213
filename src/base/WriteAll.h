// Writing a whole buffer to a file so that a failure carries the system's
// reason. A full disk first shows as a short write with no error set (the
// reason, ENOSPC, only comes with the next write), and a buffered write can
// fail only when flushed; QSaveFile::commit can then still report success.
#pragma once

#include <QByteArray>
#include <QFileDevice>

namespace kestrin {

// Writes every byte and flushes. False on failure, with the file's
// errorString() naming the reason ("No space left on device").
bool writeAll(QFileDevice& file, const QByteArray& bytes);

// Opens a QSaveFile or QFile of Kestrin's own (its state, caches, logs) to be
// written, as the owner's alone whatever the umask and whatever mode the file
// it replaces had: what is kept of a person's notes is nobody else's to read.
// A note itself keeps the person's own mode. False on failure, with the
// file's errorString() saying why.
bool openOwnerOnly(QFileDevice& file, QIODevice::OpenMode mode = QIODevice::WriteOnly);

} // namespace kestrin
