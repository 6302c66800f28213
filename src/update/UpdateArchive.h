// Unpacks a release archive (tar, compressed or not, or zip) into a staging
// folder, refusing anything that could reach outside it or is no plain
// content: absolute paths, ".." in a path, links whose target leaves the
// folder, hard links to outside, device files, pipes and sockets. Set-id bits
// are dropped. The archive is trusted only as far as its signature goes; this
// keeps a bad one from writing anywhere else.
#pragma once

#include <QString>

namespace kestrin::UpdateArchive {

struct Result {
    bool ok = false;
    QString problem; // what was refused, for the log; empty when ok
};

Result unpack(const QString& archivePath, const QString& destination);

} // namespace kestrin::UpdateArchive
