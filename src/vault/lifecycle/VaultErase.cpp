#include "vault/lifecycle/VaultErase.h"

#include "common/Error.h"
#include "platform/credentialidentities/CredentialIdentityStore.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainCall.h"
#include "platform/keychain/KeychainError.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/paths/AppPaths.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/SharedPhotosDirectory.h"
#include "vault/lifecycle/VaultEraseError.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoAlbum.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContext.h"

#include <QFile>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

void deleteAllRecords(ModelContext& context)
{
    try {
        context.removeAll<PassItem>();
        context.removeAll<PassGroup>();
        context.removeAll<Note>();
        context.removeAll<NoteGroup>();
        context.removeAll<DocumentItem>();
        context.removeAll<DocumentGroup>();
        context.removeAll<PhotoItem>();
        context.removeAll<PhotoAlbum>();
        context.save();
    } catch (...) {
        // Left pending, the deletions would go out with the next unrelated save while the
        // files, the AutoFill data and the key stay.
        context.rollback();
        throw;
    }
}

void removeVaultFolderContents()
{
    std::filesystem::path folder;
    try {
        // The folder is refused when it is a link, so listing it never reaches elsewhere.
        folder = std::filesystem::path(QFile::encodeName(AppPaths::vaultDir()).toStdString());
    } catch (const Error&) {
        return;
    }
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    for (const std::filesystem::directory_entry& entry : entries) {
        std::error_code ignored;
        // remove_all deletes a link itself and never descends through one.
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// What one failed step left behind, for the erase's one report: the part and, where the error
// has a text of its own, why.
QString leftBehind(const QString& part, const std::exception& failure)
{
    const auto* ours = dynamic_cast<const Error*>(&failure);
    if (!ours)
        return part;
    QString reason = ours->localizedDescription();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return part + QLatin1String(" (") + reason + QLatin1Char(')');
}

void deleteVaultKeyItem(Keychain& keychain)
{
    // No access group: the item goes from every group it was placed in.
    const KeychainQuery query { VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, std::nullopt };
    const KeychainStatus removed = keychainCall([&] { return keychain.remove(query); });
    if (removed != KeychainStatus::success && removed != KeychainStatus::itemNotFound)
        throw KeychainError(removed);
    const KeychainStatus left = keychainCall([&] { return keychain.probe(query); });
    if (left == KeychainStatus::itemNotFound)
        return;
    if (left == KeychainStatus::success || left == KeychainStatus::interactionNotAllowed
        || left == KeychainStatus::authFailed)
        throw VaultEraseError(VaultEraseError::vaultKeyNotRemoved);
    throw KeychainError(left);
}

} // namespace

void eraseAllVaultData(ModelContext& context, Keychain& keychain, NotificationCenter& notifications,
                       CredentialIdentityStore& suggestions, const std::function<void()>& removeAutoFillSharedStore)
{
    deleteAllRecords(context);

    // From here on no failure stops the erase: a key kept after its data is gone would guard
    // nothing, and the next unlock could not start a new vault.
    QStringList failures;
    const auto attempt = [&](const QString& part, const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& failure) {
            failures.append(leftBehind(part, failure));
        }
    };
    attempt(QStringLiteral("the erased records' traces in the vault database"), [&] { context.compactStore(); });
    attempt(QStringLiteral("the files in the vault folder"), removeVaultFolderContents);
    attempt(QStringLiteral("the shared photos folder"), removeSharedPhotosDirectory);
    attempt(QStringLiteral("the scheduled reminders"), [&] { notifications.removeAllPendingRequests(); });
    attempt(QStringLiteral("the AutoFill data"), removeAutoFillSharedStore);
    attempt(QStringLiteral("the AutoFill suggestions"), [&] { suggestions.removeAllCredentialIdentities(); });
    currentVaultKey.clear();

    try {
        deleteVaultKeyItem(keychain);
    } catch (const std::exception& failure) {
        // Alone, the keyring's own error says it best.
        if (failures.isEmpty())
            throw;
        failures.append(leftBehind(QStringLiteral("the vault key in the keyring"), failure));
    }
    if (!failures.isEmpty())
        throw VaultEraseError(VaultEraseError::notEverythingRemoved, failures);
}
