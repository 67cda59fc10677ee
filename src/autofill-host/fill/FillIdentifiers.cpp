/*
 * Turns a page's address or a window's title into the identifiers a fill asks for. A given address
 * settles the matter; otherwise normalizedDomain() decides word by word what counts as a website.
 */
#include "autofill-host/fill/FillIdentifiers.h"

#include "credentials/services/WebsiteDomain.h"

namespace FillIdentifierWords {

// Not "-", ".", ":" or "/", which belong inside addresses; a lone "-" between parts is a word that
// no website reads as.
bool separates(QChar c)
{
    static constexpr QStringView separators
        = u"|\u00b7\u2022\u2013\u2014\u2015\u00ab\u00bb\u2039\u203a()[]{}<>\"'`,;!?*";
    return c.isSpace() || separators.contains(c);
}

} // namespace FillIdentifierWords

QList<CredentialServiceIdentifier> fillServiceIdentifiers(QStringView windowTitle, const std::optional<QString>& url)
{
    // A blank address counts as none. With an empty title as well, the result is an empty list.
    if (url && !url->trimmed().isEmpty())
        return { CredentialServiceIdentifier { url->trimmed(), CredentialServiceIdentifier::Type::url } };

    QList<CredentialServiceIdentifier> identifiers;
    qsizetype start = 0;
    // Runs one step past the end so that the end closes the last word: in "a b", index 1 closes
    // "a" and index 3 closes "b".
    for (qsizetype i = 0; i <= windowTitle.size(); ++i) {
        if (i < windowTitle.size() && !FillIdentifierWords::separates(windowTitle[i]))
            continue;
        if (i > start) {
            if (const std::optional<QString> domain = normalizedDomain(windowTitle.sliced(start, i - start))) {
                const CredentialServiceIdentifier identifier { *domain, CredentialServiceIdentifier::Type::domain };
                if (!identifiers.contains(identifier))
                    identifiers.append(identifier);
            }
        }
        start = i + 1;
    }
    return identifiers;
}
