#pragma once

#include "services/audio/recorder/MicrophonePermission.h"

#include <QPromise>
#include <memory>

// Microphone access whose answer the test gives when it chooses, so that a start can be caught
// while it waits for it.
class FakeMicrophonePermission final : public MicrophonePermission
{
public:
    QFuture<bool> requestAccess() override
    {
        ++requests;
        m_pending = std::make_shared<QPromise<bool>>();
        m_pending->start();
        return m_pending->future();
    }

    void answer(bool granted)
    {
        if (!m_pending)
            return;
        const auto pending = std::exchange(m_pending, nullptr);
        pending->addResult(granted);
        pending->finish();
    }

    int requests = 0;

private:
    std::shared_ptr<QPromise<bool>> m_pending;
};
