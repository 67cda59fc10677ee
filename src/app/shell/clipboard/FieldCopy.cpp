/*
 * Turns a field into its translated word, builds the clipboard label from the record's name and
 * that word, and reports the copy in a toast. Sealed fields are opened first and then take the
 * same path as plain text, so both kinds get the same label and toast.
 */
#include "app/shell/clipboard/FieldCopy.h"

#include "app/shell/AppServices.h"
#include "app/shell/clipboard/ClipboardService.h"
#include "common/SecureWipe.h"
#include "vault/crypto/SealedText.h"

#include <QCoreApplication>

namespace FieldCopy {

QString word(Field field)
{
    switch (field) {
    case Field::password:
        return QCoreApplication::translate("FieldCopy", "Password");
    case Field::username:
        return QCoreApplication::translate("FieldCopy", "Username");
    case Field::code:
        return QCoreApplication::translate("FieldCopy", "Code");
    case Field::text:
        return QCoreApplication::translate("FieldCopy", "Text");
    }
    // Reached only by a value outside the enum. The switch has no default, so that a compiler can
    // warn about a field without a word.
    return QString();
}

QString label(const QString& displayName, const QString& word)
{
    return displayName + QStringLiteral(" · ") + word;
}

void copy(AppServices& services, const QString& text, const QString& displayName, Field field)
{
    const QString fieldWord = word(field);
    // For a record named Mail and its password, the label is "Mail · Password" while the toast
    // gets just "Password".
    services.clipboard().copy(text, label(displayName, fieldWord));
    services.toasts().showCopied(fieldWord);
}

bool copySealed(AppServices& services, const QByteArray& sealed, const QString& displayName, Field field)
{
    std::optional<QString> text = SealedText::open(sealed);
    if (!text) {
        // An empty clipboard reported as a copy would be pasted as an empty password.
        services.toasts().show(
            QCoreApplication::translate("FieldCopy", "%1 could not be opened. Nothing was copied.").arg(word(field)),
            QStringLiteral("exclamationmark.triangle"));
        return false;
    }
    copy(services, *text, displayName, field);
    // The opened text is wiped only after copy has used it.
    secureWipe(*text);
    return true;
}

} // namespace FieldCopy
