#pragma once

#include "platform/idle/IdleTime.h"

class FakeIdleTime : public IdleTime
{
public:
    double secondsSinceLastInput() override { return seconds; }
    double seconds = 0;
};
