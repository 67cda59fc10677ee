/*
 * Gives subclasses their way into AuthenticationContext: the context befriends this base class
 * only, and friendship is not inherited.
 */
#include "platform/auth/OwnerAuthenticator.h"

#include "platform/auth/AuthenticationContext.h"

void OwnerAuthenticator::markAuthenticated(AuthenticationContext& context)
{
    context.m_authenticated = true;
}

void OwnerAuthenticator::setPromptDismissal(AuthenticationContext& context, std::function<void()> dismiss)
{
    context.setPromptDismissal(std::move(dismiss));
}
