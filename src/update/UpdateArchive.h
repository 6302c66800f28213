// Unpacks a release archive (tar, compressed or not, or zip) into a staging
// folder, refusing anything that could reach outside it or is no plain
// content: absolute paths, ".." in a path, links whose target leaves the
// folder, hard links to outside, device files, pipes and sockets. Set-id bits
// are dropped. The archive is trusted only as far as its signature goes; this
// keeps a bad one from writing anywhere else, or from filling the disk: what
// it unpacks to is capped in bytes and entries, and never reaches into the
// last free space of the staging folder's disk.
#pragma once

#include <QString>

namespace kestrin::UpdateArchive {

struct Result {
    bool ok = false;
    QString problem; // what was refused, for the log; empty when ok
};

struct Limits {
    qint64 maxBytes = qint64(1) << 30; // all the entries' contents together
    qint64 maxEntries = 100000;
    qint64 keepFree = qint64(64) << 20; // left free on the disk, whatever the cap
};

Result unpack(const QString& archivePath, const QString& destination, const Limits& limits = {});

} // namespace kestrin::UpdateArchive
