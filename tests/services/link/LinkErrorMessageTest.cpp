/*
 * Checks the sentence linkErrorMessage shows for an exception that reaches the link's user
 * interface. One table pairs exceptions with the expected text, and a loop passes them through the
 * function. Some errors get wording of their own for the link, some keep their own description,
 * and unknown ones end in a general sentence.
 */
#include "services/link/LinkErrorMessage.h"

#include "common/Json.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupServiceError.h"
#include "services/link/wire/TransferError.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {
namespace linkerrors {

TEST(LinkErrorMessageTest, EachErrorGivesItsSentence)
{
    // The expected text combines these three parts: the operation, the path and the system's
    // wording for ENOENT.
    const SystemError missingFile(QStringLiteral("open"), QStringLiteral("/nowhere/archive"), ENOENT);
    // Used both as the error and as the source of the expected text, since this one must come
    // through with its own description, including the note's name.
    const BackupServiceError unreadable(BackupServiceError::unreadableRecord, QStringLiteral("The note “Plans”"));
    // The detail of an error is shown selectively. A remoteFailure passes on the other device's
    // sentence word for word, while "ECONNRESET on read" and "internal detail" must not appear. A
    // wrong password asks for pairing again, but one that is too short keeps its own description.
    const struct
    {
        // An exception_ptr can hold unrelated types in one table, even the plain int 42, which
        // must get the same general sentence as a std::runtime_error.
        std::exception_ptr error;
        QString expected;
    } cases[] = {
        { std::make_exception_ptr(BackupServiceError(BackupServiceError::vaultLocked)), "Unlock Moravelle first." },
        { std::make_exception_ptr(BackupServiceError(BackupServiceError::nothingToBackUp)),
          "There is nothing in the vault to send yet." },
        { std::make_exception_ptr(unreadable), unreadable.localizedDescription() },
        { std::make_exception_ptr(BackupCryptoError(BackupCryptoError::wrongPassword)),
          "The data couldn't be opened. Pair the devices again and retry." },
        { std::make_exception_ptr(BackupArchiveError(BackupArchiveError::corruptArchive)),
          "This backup file is damaged and could not be read." },
        { std::make_exception_ptr(BackupArchiveError(BackupArchiveError::implausibleArchive)),
          "This backup file is damaged and could not be read." },
        { std::make_exception_ptr(BackupArchiveError(BackupArchiveError::trailingData)),
          "This backup file is damaged and could not be read." },
        { std::make_exception_ptr(BackupCryptoError(BackupCryptoError::passwordTooShort)),
          BackupCryptoError(BackupCryptoError::passwordTooShort).localizedDescription() },
        { std::make_exception_ptr(
              TransferError(TransferError::remoteFailure, "The iPhone is busy with another transfer.")),
          "The iPhone is busy with another transfer." },
        { std::make_exception_ptr(TransferError(TransferError::connectionFailed, "ECONNRESET on read")),
          "The connection to the other device was interrupted. Keep the devices close together and try again." },
        { std::make_exception_ptr(TransferError(TransferError::addressInUse)),
          "The connection couldn't be set up. Try again." },
        { std::make_exception_ptr(TransferError(TransferError::unexpectedMessage)),
          "The other device sent something Moravelle didn't expect." },
        { std::make_exception_ptr(TransferError(TransferError::incompatibleVersion)),
          "Update Moravelle on both devices, then try again." },
        { std::make_exception_ptr(missingFile), "Could not open “/nowhere/archive”: No such file or directory" },
        { std::make_exception_ptr(Json::JsonError(Json::JsonError::missingKey, "platform")),
          Json::JsonError(Json::JsonError::missingKey, "platform").localizedDescription() },
        { std::make_exception_ptr(std::runtime_error("internal detail")),
          "The operation couldn’t be completed. (Moravelle.LinkError error 0.)" },
        { std::make_exception_ptr(42), "The operation couldn’t be completed. (Moravelle.LinkError error 0.)" },
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the expected sentence in the
    // output points to the row.
    for (const auto& c : cases)
        EXPECT_EQ(linkErrorMessage(c.error), c.expected);
}

} // namespace linkerrors
} // namespace
