#pragma once

#include <QByteArray>
#include <QString>

class AppServices;

// Copying one field of a record: the clipboard gets the text under the label "<name> · <word>",
// and the toast names the word. Used by every screen that copies a login's fields or codes.
namespace FieldCopy {

// What is copied; each has its word.
enum class Field
{
    password,
    username,
    code,
    text,
};

// "Password", "Username", "Code" or "Text", translated.
QString word(Field field);

QString label(const QString& displayName, const QString& word);

void copy(AppServices& services, const QString& text, const QString& displayName, Field field);

// Opens a sealed field and copies its text. A field that does not open copies nothing: the toast
// says so, and the result is false.
bool copySealed(AppServices& services, const QByteArray& sealed, const QString& displayName, Field field);

} // namespace FieldCopy
