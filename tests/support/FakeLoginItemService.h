#pragma once

#include "platform/loginitem/LoginItemService.h"

#include <optional>

// Login items in memory: the status the desktop reports, and what the next change does.
class FakeLoginItemService : public LoginItemService
{
public:
    Status status() const override { return current; }
    void registerItem() override
    {
        ++registerCalls;
        if (failure)
            throw *failure;
        current = statusAfterRegister;
    }
    void unregisterItem() override
    {
        ++unregisterCalls;
        if (failure)
            throw *failure;
        current = notRegistered;
    }

    Status current = notRegistered;
    Status statusAfterRegister = enabled;
    std::optional<LoginItemError> failure;
    int registerCalls = 0;
    int unregisterCalls = 0;
};
