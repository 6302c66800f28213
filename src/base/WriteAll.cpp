// Whole writes with the system's reason for a failure.
#include "base/WriteAll.h"

namespace kestrin {

bool writeAll(QFileDevice& file, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return file.flush();
}

bool openOwnerOnly(QFileDevice& file, QIODevice::OpenMode mode)
{
    // A QSaveFile takes the mode of the file it replaces; set after opening,
    // the mode is its temporary file's, which becomes the file.
    return file.open(mode) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace kestrin
