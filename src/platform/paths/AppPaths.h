#pragma once

#include <QString>

// The application's private folders under the XDG data folder. Each getter creates its folder
// (mode 0700) when it is missing and returns the absolute path; SystemError when it cannot.
namespace AppPaths {

// $XDG_DATA_HOME/Moravelle (default ~/.local/share/Moravelle).
QString dataDir();
// The vault's own files: sealed audio, page images and photos. Never the user's Documents folder.
QString vaultDir();
// What the application shares with its AutoFill plug-in: the store file, "PasswordAutoFill",
// the shared settings.
QString groupDir();
// Per-operation temporary folders; on the vault's file system so that moving out is a rename.
QString tmpDir();

} // namespace AppPaths
