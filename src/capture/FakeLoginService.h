// A login service for tests: a status to report, optional failures for each
// change, and what a successful change sets the status to.
#pragma once

#include "capture/LoginService.h"

namespace kestrin {

class FakeLoginService final : public LoginService {
public:
    Status current = Status::notRegistered;
    // When set, a change fails with this text (and leaves `current`).
    std::optional<QString> registerError;
    std::optional<QString> unregisterError;
    // The status a successful register leaves (enabled, or requiresApproval).
    Status afterRegister = Status::enabled;
    int registerCalls = 0;
    int unregisterCalls = 0;

    Status status() const override { return current; }
    std::optional<QString> registerItem() override
    {
        ++registerCalls;
        if (registerError)
            return registerError;
        current = afterRegister;
        return std::nullopt;
    }
    std::optional<QString> unregisterItem() override
    {
        ++unregisterCalls;
        if (unregisterError)
            return unregisterError;
        current = Status::notRegistered;
        return std::nullopt;
    }
};

} // namespace kestrin
