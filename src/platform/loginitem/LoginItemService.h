#pragma once

#include "common/Error.h"

// A change to the login item that the system did not make.
class LoginItemError : public Error
{
public:
    enum Code
    {
        registerFailed,
        unregisterFailed,
    };
    // `reason`: the system's own account of the failure, for the user.
    LoginItemError(Code code, QString reason);
    QString localizedDescription() const override;

private:
    QString m_reason;
};

// Whether the application starts when the user logs in, as the desktop keeps it.
class LoginItemService
{
public:
    enum Status
    {
        notRegistered = 0,
        enabled = 1,
        requiresApproval = 2,
        notFound = 3,
    };

    virtual ~LoginItemService() = default;

    virtual Status status() const = 0;
    // Both throw LoginItemError; both succeed when the item already is as asked.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};
