/*
 * Declares the object that owns, by value, the keyring, the password prompt and the PAM
 * authenticator and, through a pointer, the view controller.
 */
#pragma once

#include "autofill-extension/CredentialProviderExtension.h"
#include "autofill-extension/prompt/AutoFillPasswordPrompt.h"
#include "platform/auth/PamOwnerAuthenticator.h"
#include "platform/keychain/SecretServiceKeychain.h"

#include <memory>

class CredentialProviderViewController;

// The plug-in's controller over the session's keyring and the owner's PAM check, with the
// plug-in's own password window.
class SystemCredentialProvider : public CredentialProviderController
{
public:
    explicit SystemCredentialProvider(ExtensionContext& context, PamOwnerAuthenticator::Options options = {});
    // The view controller is only forward-declared here, so the destructor has to be defined where
    // that class is complete; std::unique_ptr cannot delete an incomplete type.
    ~SystemCredentialProvider() override;

    QWidget* view() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    void prepareCredentialList(const QList<CredentialServiceIdentifier>& serviceIdentifiers) override;
    void prepareOneTimeCodeCredentialList(const QList<CredentialServiceIdentifier>& serviceIdentifiers) override;
    void provideCredentialWithoutUserInteraction(const CredentialRequest& request) override;
    void prepareInterfaceToProvideCredential(const CredentialRequest& request) override;
    void prepareInterfaceForExtensionConfiguration() override;

private:
    SecretServiceKeychain m_keychain;
    AutoFillPasswordPrompt m_prompt;
    PamOwnerAuthenticator m_authenticator;
    // Declared last, so it is destroyed first, while the keychain, prompt and authenticator above
    // still exist.
    std::unique_ptr<CredentialProviderViewController> m_controller;
};
