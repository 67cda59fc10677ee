/*
 * Ends a context or swaps its prompt dismissal: invalidate() sets the flag before taking the
 * mutex, so a racing registration is either refused or found and run.
 */
#include "platform/auth/AuthenticationContext.h"

void AuthenticationContext::invalidate()
{
    m_invalidated = true;
    std::function<void()> dismiss;
    {
        std::lock_guard lock(m_mutex);
        dismiss = std::move(m_dismissPrompt);
        m_dismissPrompt = nullptr;
    }
    // Called without the lock, so the callback may itself use setPromptDismissal().
    if (dismiss)
        dismiss();
}

bool AuthenticationContext::setPromptDismissal(std::function<void()> dismiss) const
{
    std::lock_guard lock(m_mutex);
    if (dismiss && m_invalidated)
        return false;
    m_dismissPrompt = std::move(dismiss);
    return true;
}
