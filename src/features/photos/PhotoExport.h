#pragma once

#include <QByteArrayView>
#include <QString>

// Decrypted photos written into a folder the user chose: each file named after its photo, with
// the extension its bytes call for, and never written over anything already there.
namespace PhotoExport {

// The most bytes a file name may take.
inline constexpr qsizetype maxNameBytes = 255;

// "jpg", "png", "heic", "gif", "tiff", "webp", "bmp" or "avif", told by the first bytes; empty when
// none of them.
QString imageExtension(QByteArrayView bytes);
// A name the user typed made usable as a file name: "/" and NUL become "_", as does a leading
// "-" (it would read as an option) or "." (it would hide the file); nothing, "." and ".." become
// "Photo".
QString safeBaseName(const QString& name);
// `name` (made safe) with " 2", " 3", ... before the extension for the `copy`-th try (0 for the
// first), shortened to at most maxNameBytes of UTF-8, cut between characters.
QString fileName(const QString& name, const QString& extension, int copy);
// Creates a new file for `data` in `folder`, trying the next copy's name while one exists; never
// replaces a file or follows a link. Returns its path. SystemError when it cannot be written, and
// then nothing is left of it.
QString writeNewFile(const QString& folder, const QString& name, const QString& extension, QByteArrayView data);

} // namespace PhotoExport
