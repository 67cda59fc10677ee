#pragma once

// How long the user has not touched keyboard, mouse or screen.
class IdleTime
{
public:
    virtual ~IdleTime() = default;

    // Seconds since the last user input. Main thread.
    virtual double secondsSinceLastInput() = 0;
};
