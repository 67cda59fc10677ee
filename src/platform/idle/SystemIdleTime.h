#pragma once

#include "platform/idle/IdleTime.h"

#include <QObject>
#include <cstdint>

// On X11 the display server's idle counter, which sees input to every application. Elsewhere
// (Wayland, no display) only input to this application counts: the time since our own last
// input event, on a clock that keeps running while the computer sleeps.
class SystemIdleTime : public QObject, public IdleTime
{
    Q_OBJECT
public:
    explicit SystemIdleTime(QObject* parent = nullptr);
    ~SystemIdleTime() override;

    double secondsSinceLastInput() override;
    // Whether the display server's counter is used.
    bool usesDisplayServer() const { return m_display != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static std::int64_t bootTimeNanoseconds();

    void* m_display = nullptr;
    std::int64_t m_lastInput = 0;
};
