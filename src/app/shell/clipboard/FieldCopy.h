#pragma once

#include <QByteArray>
#include <QString>

class AppServices;

// Copying one field of a record: the clipboard gets the text under the label "<name> · <word>",
// and the toast names the word. Used by every screen that copies a login's fields or codes.
namespace FieldCopy {

QString label(const QString& displayName, const QString& word);

// `word` is already translated ("Password", "Username", "Code").
void copy(AppServices& services, const QString& text, const QString& displayName, const QString& word);

// Opens a sealed field and copies its text. A field that does not open copies nothing: the toast
// says so, and the result is false.
bool copySealed(AppServices& services, const QByteArray& sealed, const QString& displayName, const QString& word);

} // namespace FieldCopy
