#include "platform/auth/OwnerAuthenticator.h"

#include "platform/auth/AuthenticationContext.h"

void OwnerAuthenticator::markAuthenticated(AuthenticationContext& context)
{
    context.m_authenticated = true;
}

void OwnerAuthenticator::setPromptDismissal(AuthenticationContext& context, std::function<void()> dismiss)
{
    std::lock_guard lock(context.m_mutex);
    context.m_dismissPrompt = std::move(dismiss);
}
