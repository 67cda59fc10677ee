/*
 * Owns the keychain, the password prompt and the PAM authenticator, and passes the host's calls on
 * to the controller that works with them. The controller and its unlocks only borrow these
 * objects, which decides the order of teardown.
 */
#include "autofill-extension/plugin/SystemCredentialProvider.h"

#include "autofill-extension/controller/CredentialProviderViewController.h"
#include "platform/keychain/VaultKeyItem.h"

#include <QThreadPool>

// Asking for the view here builds it at once, so the prompt has its parent before an unlock can
// start.
SystemCredentialProvider::SystemCredentialProvider(ExtensionContext& context, PamOwnerAuthenticator::Options options)
    : m_keychain(VaultKeyItem::accessGroup)
    , m_authenticator(m_prompt, std::move(options))
    , m_controller(std::make_unique<CredentialProviderViewController>(context, m_keychain, m_authenticator))
{
    // The password window belongs to the window the host shows the view in.
    m_prompt.setParentWindow(m_controller->view());
}

SystemCredentialProvider::~SystemCredentialProvider()
{
    // Goes first, as its destructor raises the cancel flag and the unlock ended below then leaves
    // nothing behind.
    m_controller.reset();
    // An unlock still on a worker uses the keyring and PAM below: end its prompt and let it
    // finish before they go.
    m_prompt.close();
    // Waits without a time limit for all work on the global pool, not just this provider's unlock.
    QThreadPool::globalInstance()->waitForDone();
}

QWidget* SystemCredentialProvider::view()
{
    return m_controller->view();
}

void SystemCredentialProvider::viewDidAppear()
{
    m_controller->viewDidAppear();
}

void SystemCredentialProvider::viewDidDisappear()
{
    m_controller->viewDidDisappear();
}

void SystemCredentialProvider::prepareCredentialList(const QList<CredentialServiceIdentifier>& serviceIdentifiers)
{
    m_controller->prepareCredentialList(serviceIdentifiers);
}

void SystemCredentialProvider::prepareOneTimeCodeCredentialList(
    const QList<CredentialServiceIdentifier>& serviceIdentifiers)
{
    m_controller->prepareOneTimeCodeCredentialList(serviceIdentifiers);
}

// The controller turns this down at once, so no prompt appears.
void SystemCredentialProvider::provideCredentialWithoutUserInteraction(const CredentialRequest& request)
{
    m_controller->provideCredentialWithoutUserInteraction(request);
}

void SystemCredentialProvider::prepareInterfaceToProvideCredential(const CredentialRequest& request)
{
    m_controller->prepareInterfaceToProvideCredential(request);
}

void SystemCredentialProvider::prepareInterfaceForExtensionConfiguration()
{
    m_controller->prepareInterfaceForExtensionConfiguration();
}
