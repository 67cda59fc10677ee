#pragma once

#include <QByteArrayView>
#include <QString>
#include <sys/types.h>

namespace AtomicFile {

// Replaces the file at `path` with `data` so that a reader sees either the old file or the whole
// new one: the bytes go to a temporary file in the same folder, are flushed to disk, and the
// temporary file is renamed over the target; then the folder itself is flushed. On any failure
// the old file is left as it was, the temporary file is removed, and SystemError is thrown.
void write(const QString& path, QByteArrayView data, mode_t mode = 0600);

} // namespace AtomicFile
