#pragma once

#include "vault/crypto/SymmetricKey.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Reading sealed text fields of records back as text.
namespace SealedText {

// The text of a sealed UTF-8 value, or nullopt when it cannot be opened (locked vault, other
// key, damaged bytes) or is not valid UTF-8.
std::optional<QString> open(const QByteArray& sealed);
// The same under the given key.
std::optional<QString> open(const QByteArray& sealed, const SymmetricKey& key);

// The display rule of titles and names: the sealed text when the sealed field is present (empty
// text when it cannot be read), the legacy plaintext otherwise.
QString openOrLegacy(const std::optional<QByteArray>& sealed, const QString& legacy);

} // namespace SealedText
