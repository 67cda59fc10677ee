/*
 * Opens the sealed snapshot with the vault key and turns it into logins, checking the AutoFill
 * flag first, so that nothing is read from the file while AutoFill is off.
 */
#include "autofill-extension/AutoFillSnapshotReader.h"

#include "common/ScopedWipe.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "vault/crypto/SealedJsonFile.h"

QList<AutoFillCredential> AutoFillSnapshotReader::loadCredentials(AutoFillSharedStore& store, const SymmetricKey& key)
{
    if (!store.defaults().boolean(AutoFillSharedStore::enabledKey))
        throw AutoFillStoreError(AutoFillStoreError::disabled);
    std::optional<Json::Value> opened
        = SealedJsonFile::read(store.directory() + QLatin1Char('/') + AutoFillSharedStore::snapshotFileName, key);
    if (!opened)
        throw AutoFillStoreError(AutoFillStoreError::missingSnapshot);
    // The tree holds every password in the clear; only the returned logins keep them.
    const ScopedWipe wipeTree([&] { Json::wipe(*opened); });
    if (!opened->is_object())
        throw Json::JsonError(Json::JsonError::wrongType, "snapshot");
    AutoFillSharedStore::Snapshot snapshot = AutoFillSharedStore::Snapshot::fromJson(*opened);
    // The version is a field of the parsed snapshot, so it can be judged only after fromJson has
    // run; anything but 1 is refused.
    if (snapshot.version != 1)
        throw AutoFillStoreError(AutoFillStoreError::unsupportedVersion);
    // A member of a local object is not moved on return by itself, hence the explicit move.
    return std::move(snapshot.credentials);
}
