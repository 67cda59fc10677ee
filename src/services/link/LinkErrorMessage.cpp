/*
 * Turns a caught failure into one translated sentence by rethrowing it and letting the type of
 * exception pick the handler. Codes that need link wording are handled first, and the rest fall
 * through to the error's own description.
 */
#include "services/link/LinkErrorMessage.h"

#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupServiceError.h"
#include "services/link/wire/TransferError.h"

#include <QCoreApplication>

// `error` must hold an exception, since rethrowing a null pointer is undefined.
QString linkErrorMessage(const std::exception_ptr& error)
{
    try {
        // The first handler that fits wins, so the specific types have to stand before
        // std::exception.
        std::rethrow_exception(error);
    } catch (const BackupServiceError& e) {
        if (e.code() == BackupServiceError::vaultLocked)
            return QCoreApplication::translate("LinkErrorMessage", "Unlock Moravelle first.");
        if (e.code() == BackupServiceError::nothingToBackUp)
            return QCoreApplication::translate("LinkErrorMessage", "There is nothing in the vault to send yet.");
        return e.localizedDescription();
    } catch (const BackupCryptoError& e) {
        // The transfer password comes from the pairing, so only a new pairing mends it.
        if (e.code() == BackupCryptoError::wrongPassword)
            return QCoreApplication::translate("LinkErrorMessage",
                                               "The data couldn't be opened. Pair the devices again and retry.");
        return e.localizedDescription();
    } catch (const BackupArchiveError& e) {
        // The backup screens' sentence for the same damage.
        if (e.code() == BackupArchiveError::corruptArchive || e.code() == BackupArchiveError::implausibleArchive
            || e.code() == BackupArchiveError::trailingData)
            return QCoreApplication::translate("LinkErrorMessage",
                                               "This backup file is damaged and could not be read.");
        return e.localizedDescription();
    } catch (const std::exception& e) {
        // The second argument names the context for errors that reach this general handler.
        return Error::describe(e, "LinkError");
    } catch (...) {
        // A thrown value that is no std::exception has no text, so an empty one is described
        // instead.
        return Error::describe(std::exception(), "LinkError");
    }
}
