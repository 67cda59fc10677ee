// The plug-in's root object: what the host finds in MoravelleAutoFill.so.
#include "autofill-extension/CredentialProviderExtension.h"
#include "autofill-extension/controller/CredentialProviderViewController.h"
#include "autofill-extension/prompt/AutoFillPasswordPrompt.h"
#include "platform/auth/PamOwnerAuthenticator.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/keychain/VaultKeyItem.h"

#include <QObject>
#include <QThreadPool>
#include <QtPlugin>

namespace MoravelleAutoFillPluginDetail {

// One controller over the session's keyring and the owner's PAM check, with the plug-in's own
// password window.
class SystemCredentialProvider : public CredentialProviderController
{
public:
    explicit SystemCredentialProvider(ExtensionContext& context)
        : m_keychain(VaultKeyItem::accessGroup)
        , m_authenticator(m_prompt)
        , m_controller(std::make_unique<CredentialProviderViewController>(context, m_keychain, m_authenticator))
    {
    }

    ~SystemCredentialProvider() override
    {
        m_controller.reset();
        // An unlock still on a worker uses the keyring and PAM below: end its prompt and let it
        // finish before they go.
        m_prompt.close();
        QThreadPool::globalInstance()->waitForDone();
    }

    QWidget* view() override { return m_controller->view(); }
    void viewDidAppear() override { m_controller->viewDidAppear(); }
    void viewDidDisappear() override { m_controller->viewDidDisappear(); }
    void prepareCredentialList(const QList<CredentialServiceIdentifier>& serviceIdentifiers) override
    {
        m_controller->prepareCredentialList(serviceIdentifiers);
    }
    void prepareOneTimeCodeCredentialList(const QList<CredentialServiceIdentifier>& serviceIdentifiers) override
    {
        m_controller->prepareOneTimeCodeCredentialList(serviceIdentifiers);
    }
    void provideCredentialWithoutUserInteraction(const CredentialRequest& request) override
    {
        m_controller->provideCredentialWithoutUserInteraction(request);
    }
    void prepareInterfaceToProvideCredential(const CredentialRequest& request) override
    {
        m_controller->prepareInterfaceToProvideCredential(request);
    }
    void prepareInterfaceForExtensionConfiguration() override
    {
        m_controller->prepareInterfaceForExtensionConfiguration();
    }

private:
    SecretServiceKeychain m_keychain;
    AutoFillPasswordPrompt m_prompt;
    PamOwnerAuthenticator m_authenticator;
    std::unique_ptr<CredentialProviderViewController> m_controller;
};

} // namespace MoravelleAutoFillPluginDetail

class MoravelleAutoFillFactory : public QObject, public CredentialProviderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CredentialProviderFactory_iid)
    Q_INTERFACES(CredentialProviderFactory)
public:
    std::unique_ptr<CredentialProviderController> create(ExtensionContext& context) override
    {
        return std::make_unique<MoravelleAutoFillPluginDetail::SystemCredentialProvider>(context);
    }
};

#include "MoravelleAutoFillPlugin.moc"
