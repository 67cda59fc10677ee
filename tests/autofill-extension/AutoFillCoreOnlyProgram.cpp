// Links what the AutoFill plug-in links without its screen, and runs one request as the plug-in
// will. Never run: autofill_core_libraries_check reads the libraries it needs.
#include "autofill-extension/CredentialProviderViewModel.h"
#include "platform/auth/PamOwnerAuthenticator.h"
#include "platform/auth/PasswordPrompt.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/keychain/VaultKeyItem.h"

#include <QCoreApplication>

namespace {

class NoPrompt : public PasswordPrompt
{
public:
    bool askPassword(const QString&, const QString&, QByteArray&) override { return false; }
    void dismiss() override { }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    NoPrompt prompt;
    PamOwnerAuthenticator authenticator(prompt);
    SecretServiceKeychain keychain(VaultKeyItem::accessGroup);
    CredentialProviderViewModel model { AutoFillAuthenticationService(keychain, authenticator) };
    model.prepare({ QStringLiteral("example.com") }, false).then([] { QCoreApplication::quit(); });
    return application.exec() + static_cast<int>(model.suggestedCredentials().size());
}
