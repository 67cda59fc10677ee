#pragma once

#include "platform/auth/AuthenticationContext.h"
#include "platform/auth/OwnerAuthenticationError.h"
#include "platform/auth/OwnerAuthenticator.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

// Owner authentication that answers as the test says, optionally holding the prompt open until
// the test releases it (or, when `dismissible`, until the context is invalidated).
class FakeOwnerAuthenticator : public OwnerAuthenticator
{
public:
    bool canAuthenticate() override { return hasLoginPassword; }

    void authenticate(AuthenticationContext& context, const QString& reason) override
    {
        std::unique_lock lock(m_mutex);
        ++prompts;
        lastReason = reason;
        if (hold) {
            if (dismissible) {
                setPromptDismissal(context, [this] {
                    std::lock_guard inner(m_mutex);
                    m_dismissed = true;
                    m_changed.notify_all();
                });
            }
            m_showing = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released || m_dismissed; });
            m_showing = false;
            setPromptDismissal(context, nullptr);
            if (m_dismissed) {
                m_dismissed = false;
                throw OwnerAuthenticationError(OwnerAuthenticationError::appCancel);
            }
            m_released = false;
        }
        if (outcome)
            throw OwnerAuthenticationError(*outcome);
        markAuthenticated(context);
    }

    // Whether a held prompt is showing; wait for it with the event loop running.
    bool showing()
    {
        std::lock_guard lock(m_mutex);
        return m_showing;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    bool hasLoginPassword = true;
    // nullopt: the owner authenticates; otherwise this error.
    std::optional<OwnerAuthenticationError::Code> outcome;
    bool hold = false;
    bool dismissible = true;
    std::atomic<int> prompts = 0;
    QString lastReason;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_showing = false;
    bool m_released = false;
    bool m_dismissed = false;
};
