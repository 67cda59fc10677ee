/*
 * Builds the sentence shown to the user by putting a name before a translated ending that the
 * error's code selects.
 */
#include "platform/decoding/DecodeError.h"

#include <QCoreApplication>

QString DecodeError::localizedDescription() const
{
    return message(QCoreApplication::translate("DecodeError", "The file"));
}

QString DecodeError::message(const QString& name) const
{
    switch (Code(code())) {
    case needsPassword:
        return name + QCoreApplication::translate("DecodeError", " needs a password.");
    case tooLarge:
        return name + QCoreApplication::translate("DecodeError", " is too large to be read.");
    case timedOut:
        return name + QCoreApplication::translate("DecodeError", " could not be read in time.");
    case outOfMemory:
        return name + QCoreApplication::translate("DecodeError", " could not be read within the memory allowed.");
    // Leaves the switch for the general ending, which also covers a code outside the enum. Without
    // a default label, compilers can warn about an enumerator not handled here.
    case failed:
        break;
    }
    return name + QCoreApplication::translate("DecodeError", " could not be read.");
}
