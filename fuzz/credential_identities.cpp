// The AutoFill host reads the suggestions that the application seals into the group folder; the
// text inside is what this target varies.
#include "FuzzSupport.h"
#include "credentials/autofill/SealedCredentialIdentityStore.h"
#include "vault/crypto/AesGcm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SealedCredentialIdentityStore store(fuzzHome());
    fuzzWriteFile(store.filePath(), AesGcm::seal(fuzzBytes(data, size), fuzzKey()));
    QList<CredentialIdentity> identities;
    try {
        identities = SealedCredentialIdentityStore::readIdentities(store.filePath(), fuzzKey());
    } catch (const Json::JsonError&) {
        return 0;
    }

    // What the host reads is what the application writes for it: the list reads back the same.
    for (const CredentialIdentity& identity : std::as_const(identities))
        FUZZ_CHECK(CredentialIdentity::fromJson(identity.toJson()) == identity);
    store.replaceCredentialIdentities(identities);
    FUZZ_CHECK(SealedCredentialIdentityStore::readIdentities(store.filePath(), fuzzKey()) == identities);
    return 0;
}
