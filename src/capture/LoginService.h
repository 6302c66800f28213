// The platform's service that opens the application when the user logs in:
// whether the application is registered with it, and registering or
// unregistering it. LoginItem is the only caller.
#pragma once

#include <QString>

#include <optional>

namespace kestrin {

class LoginService {
public:
    enum class Status {
        notRegistered,
        enabled,
        // Registered, but the desktop waits for the user to approve it.
        requiresApproval,
        // There is nothing to register (the application isn't installed).
        notFound,
    };

    virtual ~LoginService() = default;

    virtual Status status() const = 0;
    // Each returns the reason a change failed, or nothing on success.
    virtual std::optional<QString> registerItem() = 0;
    virtual std::optional<QString> unregisterItem() = 0;
};

} // namespace kestrin
