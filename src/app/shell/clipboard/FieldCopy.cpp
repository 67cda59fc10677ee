#include "app/shell/clipboard/FieldCopy.h"

#include "app/shell/AppServices.h"
#include "app/shell/clipboard/ClipboardService.h"
#include "common/SecureWipe.h"
#include "vault/crypto/SealedText.h"

#include <QCoreApplication>

namespace FieldCopy {

QString label(const QString& displayName, const QString& word)
{
    return displayName + QStringLiteral(" · ") + word;
}

void copy(AppServices& services, const QString& text, const QString& displayName, const QString& word)
{
    services.clipboard().copy(text, label(displayName, word));
    services.toasts().showCopied(word);
}

bool copySealed(AppServices& services, const QByteArray& sealed, const QString& displayName, const QString& word)
{
    std::optional<QString> text = SealedText::open(sealed);
    if (!text) {
        // An empty clipboard reported as a copy would be pasted as an empty password.
        services.toasts().show(
            QCoreApplication::translate("FieldCopy", "%1 could not be opened. Nothing was copied.").arg(word),
            QStringLiteral("exclamationmark.triangle"));
        return false;
    }
    copy(services, *text, displayName, word);
    secureWipe(*text);
    return true;
}

} // namespace FieldCopy
