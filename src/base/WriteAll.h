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

} // namespace kestrin
