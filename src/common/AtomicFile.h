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

// Whether `fileName` has the form of the temporary file of a write: ".<name>.XXXXXX".
bool isTemporaryName(const QString& fileName);
// Removes the temporary files that writes in `folder` left when the program died between creating
// and renaming them. Only regular files directly in the folder go; a folder that is a symbolic
// link is not looked into. Call it only where no write of another process or thread can be under
// way in that folder (at launch, once this process is the only instance). Never fails.
void removeUnfinishedWrites(const QString& folder);

} // namespace AtomicFile
