#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// One owner authentication and what it allows: keychain reads that need the owner's presence
// succeed only with a context that an OwnerAuthenticator has authenticated. Thread-safe.
class AuthenticationContext
{
public:
    AuthenticationContext() = default;
    AuthenticationContext(const AuthenticationContext&) = delete;
    AuthenticationContext& operator=(const AuthenticationContext&) = delete;

    // When set, nothing done with this context may show a prompt.
    void setInteractionNotAllowed(bool notAllowed) { m_interactionNotAllowed = notAllowed; }
    bool interactionNotAllowed() const { return m_interactionNotAllowed; }

    bool isAuthenticated() const { return m_authenticated && !m_invalidated; }
    bool isInvalidated() const { return m_invalidated; }

    // Ends the context for good: it no longer authorises reads, and a prompt still showing for it
    // is dismissed (the authentication then fails as cancelled by the application).
    void invalidate();

    // `dismiss` runs when the context is invalidated while a prompt shown on its behalf is up; pass
    // nullptr once the prompt is gone. False, and nothing kept, when the context is invalidated
    // already: then show no prompt. Registering a prompt does not change what the context allows.
    bool setPromptDismissal(std::function<void()> dismiss) const;

private:
    friend class OwnerAuthenticator;

    std::atomic<bool> m_interactionNotAllowed = false;
    std::atomic<bool> m_authenticated = false;
    std::atomic<bool> m_invalidated = false;
    mutable std::mutex m_mutex;
    mutable std::function<void()> m_dismissPrompt;
};
