#pragma once

#include <QString>

// The temporary folder "SharedPhotos" for decrypted photo copies handed to other programs.
namespace SharedPhotosDirectory {

// Its path under the application's private temporary folder.
QString path();

} // namespace SharedPhotosDirectory

// Removes "SharedPhotos" with everything in it. Symbolic links are removed, never followed;
// a missing folder or any failure is ignored.
void removeSharedPhotosDirectory();
