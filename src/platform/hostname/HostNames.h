#pragma once

#include <QString>

// The names the system gives this computer.
class HostNames
{
public:
    virtual ~HostNames() = default;
    // The name chosen for people to read, with spaces and any letters; empty when none is set.
    virtual QString prettyName() const = 0;
    // The network host name; empty when none is set.
    virtual QString hostName() const = 0;
};
