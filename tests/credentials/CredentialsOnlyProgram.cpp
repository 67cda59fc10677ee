// Links the credentials layer and nothing above it, as the AutoFill plug-in will, and reads what
// the plug-in reads. Never run: credentials_libraries_check reads the libraries it needs.
#include "credentials/autofill/AutoFillSharedStore.h"
#include "credentials/autofill/SealedCredentialIdentityStore.h"

#include <QString>

int main(int argc, char** argv)
{
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const SymmetricKey key = SymmetricKey::random();
    const SealedCredentialIdentityStore identities(directory);
    AutoFillSharedStore shared;
    return static_cast<int>(SealedCredentialIdentityStore::readIdentities(identities.filePath(), key).size()
        + shared.readDomains(key).size());
}
