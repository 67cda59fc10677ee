#pragma once

#include "platform/hostname/HostNames.h"

class FakeHostNames : public HostNames
{
public:
    QString prettyName() const override { return pretty; }
    QString hostName() const override { return host; }
    QString pretty;
    QString host;
};
