// The system keychain, as far as the program uses it: reading and deleting one
// generic-password item. Linux has no keychain the program ever wrote to, so
// the system layer finds nothing; tests install a fake to stand in for an
// older release's stored item.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin {

class Keychain {
public:
    // The statuses a keychain query can end with, as far as callers tell them apart.
    enum class Status { Success, ItemNotFound, InteractionNotAllowed, Failed };

    struct Item {
        Status status = Status::ItemNotFound;
        QByteArray data;
    };

    virtual ~Keychain() = default;

    // One generic-password query. With `allowInteraction` false no prompt is
    // ever shown; an item that would need one gives InteractionNotAllowed.
    virtual Item copyGenericPassword(const QString& service, const QString& account, bool allowInteraction) = 0;
    virtual Status deleteGenericPassword(const QString& service, const QString& account) = 0;

    // The keychain in use: the system's, or the one a test installed.
    static Keychain& current();
    // Replaces the keychain in use (not owned); nullptr restores the system's.
    static void install(Keychain* keychain);
};

} // namespace kestrin
