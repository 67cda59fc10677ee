#include "vault/files/SharedPhotosDirectory.h"

#include "platform/paths/AppPaths.h"

#include <QFile>
#include <exception>
#include <filesystem>
#include <system_error>

namespace SharedPhotosDirectory {

QString path()
{
    return AppPaths::tmpDir() + QLatin1String("/SharedPhotos");
}

} // namespace SharedPhotosDirectory

void removeSharedPhotosDirectory()
{
    try {
        const std::filesystem::path folder(QFile::encodeName(SharedPhotosDirectory::path()).toStdString());
        std::error_code ignored;
        // remove_all deletes a symbolic link itself and does not descend through it.
        std::filesystem::remove_all(folder, ignored);
    } catch (const std::exception&) {
        // The private temporary folder itself is unusable: there is nothing to remove.
    }
}
