// The plug-in's root object: what the host finds in MoravelleAutoFill.so.
#include "autofill-extension/CredentialProviderExtension.h"
#include "autofill-extension/plugin/SystemCredentialProvider.h"

#include <QObject>
#include <QtPlugin>

// Keeps no state: each call builds a separate provider with its own keychain and authenticator,
// owned by the caller. The controller inside keeps `context` by reference, so it must outlive its
// use there.
class MoravelleAutoFillFactory : public QObject, public CredentialProviderFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CredentialProviderFactory_iid)
    Q_INTERFACES(CredentialProviderFactory)
public:
    std::unique_ptr<CredentialProviderController> create(ExtensionContext& context) override
    {
        return std::make_unique<SystemCredentialProvider>(context);
    }
};

#include "MoravelleAutoFillPlugin.moc"
