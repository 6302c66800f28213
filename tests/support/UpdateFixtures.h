// What the updater tests build releases from: an Ed25519 key pair made in
// the test, installed prefixes of any version, and archives of them (or of
// hand-made entries such as "../x" or a link to outside).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kestrin::test {

class KeyPair {
public:
    KeyPair();
    ~KeyPair();
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    // Base64 of the raw 32-byte public key, as the updater takes it.
    QString publicKey() const;
    // Base64 of the signature of `data`.
    QString sign(const QByteArray& data) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Lays out an installed Kestrin at `dir` as the install does: the
// application (a script that, like the real programs, first finishes an
// interrupted update, then writes its version to <prefix>/relaunched), the
// tool (the same, printing "kestrin <version>"), the installer script, the
// tool's link, the desktop entry, an icon, a resource whose text is the
// version, a resource only this version has (share/kestrin/only-<version>),
// and the manifest listing them all with their digests.
void makePrefix(const QString& dir, const QString& version,
                const QString& identifier = QStringLiteral("app.kestrin.Kestrin"), bool withProgram = true);

// Rewrites the manifest of the tree at `dir` to list every file in it.
void listFiles(const QString& dir);

// Lays out what shares a prefix with Kestrin: other programs' files (some
// beside ours, some named like ours, some inside lib/kestrin and
// share/kestrin that Kestrin didn't install) and the user's data folders as
// they lie under ~/.local. Returns the data folders.
QStringList addForeignFiles(const QString& dir);

// Every entry under `dir` but Kestrin's listed files: its relative path to
// its type, mode and bytes (or link target). Equal snapshots mean nothing
// foreign was moved, renamed, changed, added or removed.
QMap<QString, QByteArray> foreignSnapshot(const QString& dir, const QStringList& ownFiles);

// What differs between two snapshots, one path a line; empty when equal.
QString snapshotDiff(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after);

// Kestrin's files in `dir` as its manifest lists them (the manifest too).
QStringList ownFiles(const QString& dir);

// What is wrong with the install at `dir`: a listed file missing or not as
// listed, or an update's leftovers (scratch files, the journal). Empty when
// it is whole.
QString installProblems(const QString& dir);

// A gzip-compressed tar archive built entry by entry.
class ArchiveBuilder {
public:
    ArchiveBuilder();
    ~ArchiveBuilder();
    ArchiveBuilder(const ArchiveBuilder&) = delete;
    ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

    void file(const QString& path, const QByteArray& content, int mode = 0644);
    void folder(const QString& path);
    void symlink(const QString& path, const QString& target);
    void device(const QString& path);
    // A file of `size` zero bytes, streamed (it may be far larger than memory).
    void zeros(const QString& path, qint64 size);
    // Every file, folder and link under `dir`, under the name `top`.
    void tree(const QString& dir, const QString& top);
    QByteArray finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A release archive of a prefix of `version` in one top folder.
QByteArray releaseArchive(const QString& version, const QString& identifier = QStringLiteral("app.kestrin.Kestrin"));

} // namespace kestrin::test
