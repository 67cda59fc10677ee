/*
 * Keeps a link failure's code with an optional text and chooses the user's sentence only when
 * asked, so the translation follows the translators installed at that moment.
 */
#include "services/link/wire/TransferError.h"

#include <QCoreApplication>

TransferError::TransferError(Code code, QString text)
    : Error("TransferError", code)
    , m_text(std::move(text))
{
}

QString TransferError::localizedDescription() const
{
    switch (code()) {
    case connectionFailed:
        return QCoreApplication::translate("TransferError",
                                           "The connection to the other device was interrupted. Keep the devices "
                                           "close together and try again.");
    case remoteFailure:
        // The peer's sentence goes out as it came, untranslated; an empty text gives an empty
        // description.
        return m_text;
    case addressInUse:
        return QCoreApplication::translate("TransferError", "The connection couldn't be set up. Try again.");
    case unexpectedMessage:
        return QCoreApplication::translate("TransferError", "The other device sent something Moravelle didn't expect.");
    case incompatibleVersion:
        return QCoreApplication::translate("TransferError", "Update Moravelle on both devices, then try again.");
    }
    // A code without a case above falls through to the base class's description.
    return Error::localizedDescription();
}
