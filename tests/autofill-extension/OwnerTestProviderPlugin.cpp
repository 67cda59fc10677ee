// The plug-in as it ships, but for the owner's account: the test's PAM account (pam_matrix) is in
// no account database the system's password tool reads, so its login password counts as set.
#include "autofill-extension/CredentialProviderExtension.h"
#include "autofill-extension/plugin/SystemCredentialProvider.h"

#include <QObject>
#include <QtPlugin>

class OwnerTestProviderFactory : public QObject, public CredentialProviderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CredentialProviderFactory_iid)
    Q_INTERFACES(CredentialProviderFactory)
public:
    std::unique_ptr<CredentialProviderController> create(ExtensionContext& context) override
    {
        PamOwnerAuthenticator::Options options;
        options.loginPasswordStatus = [] { return PamOwnerAuthenticator::LoginPassword::usable; };
        return std::make_unique<SystemCredentialProvider>(context, std::move(options));
    }
};

#include "OwnerTestProviderPlugin.moc"
