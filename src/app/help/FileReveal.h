// Shows a file in the desktop's file manager, selected: the freedesktop
// FileManager1 service on the session bus, else the file's folder opened by
// the desktop. Shared, so tests see what would have been revealed.
#pragma once

#include <QString>

namespace kestrin {

class FileReveal {
public:
    virtual ~FileReveal() = default;
    virtual void reveal(const QString& path);

    static FileReveal& shared();
    static void setShared(FileReveal* reveal);
};

} // namespace kestrin
