// What the updater tests build releases from: an Ed25519 key pair made in
// the test, installed prefixes of any version, and archives of them (or of
// hand-made entries such as "../x" or a link to outside).
#pragma once

#include <QByteArray>
#include <QString>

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

// Lays out an installed prefix at `dir`: the manifest and a program that,
// when run, writes its version to <prefix>/relaunched.
void makePrefix(const QString& dir, const QString& version,
                const QString& identifier = QStringLiteral("app.kestrin.Kestrin"), bool withProgram = true);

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
