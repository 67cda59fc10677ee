/*
 * Turns chosen, dropped or pasted pictures into a list of sources, each a name with a function
 * that yields its bytes, and passes the list to the model's import. Both routes meet in runImport,
 * which adds the album from the current selection. Files are opened only when their function is
 * called, whereas image data is taken out of the mime object at once, since that object may not
 * last as long as the import.
 */
#include "features/photos/PhotoImportSources.h"

#include "features/photos/PhotosViewModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QMimeData>
#include <QScopeGuard>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only a regular file, after links: a pipe would block the read and a device would never end it.
// Whether it is regular is checked on the opened file, so that nothing can be swapped in between.
std::optional<QByteArray> readRegularFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open itself from waiting on a pipe that has no writer; the type can
    // only be checked after it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Closes the file on each of the returns below.
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    QByteArray bytes;
    // The size is only a hint for the allocation. The loop reads to the real end, so a file that
    // grows or shrinks meanwhile does no harm.
    bytes.reserve(qsizetype(status.st_size));
    char chunk[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // What was read so far is dropped, so that part of a picture is never passed on as the
        // whole.
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(chunk, qsizetype(got));
    }
}

} // namespace

PhotoImportSources::PhotoImportSources(PhotosViewModel& model, ModelContext& context, SidebarSelection selection)
    : m_model(model)
    , m_context(context)
    , m_selection(std::move(selection))
{
}

QString PhotoImportSources::picturesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString PhotoImportSources::imageFileFilter()
{
    // Both cases: cameras name their files in capitals, and the file dialog tells them apart.
    QStringList patterns;
    // Gives a filter such as "Images (*.jpg *.JPG *.jpeg *.JPEG …)", the form Qt's file dialogs
    // expect.
    for (const char* extension : { "jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "gif", "webp", "bmp" }) {
        patterns << QStringLiteral("*.") + QLatin1String(extension);
        patterns << QStringLiteral("*.") + QString::fromLatin1(extension).toUpper();
    }
    return QCoreApplication::translate("PhotoImportSources", "Images") + QStringLiteral(" (") + patterns.join(u' ')
        + u')';
}

bool PhotoImportSources::acceptsFileDrop() const
{
    return m_selection.kind() != SidebarSelection::Kind::trash;
}

QFuture<void> PhotoImportSources::importFileURLs(const QList<QUrl>& urls)
{
    return runImport(fileSources(urls));
}

QFuture<void> PhotoImportSources::importPickedFiles(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return importFileURLs(urls);
}

QFuture<void> PhotoImportSources::importItemProviders(const QMimeData& data)
{
    return runImport(dataSources(data));
}

QFuture<void> PhotoImportSources::runImport(std::vector<PhotoSource> sources)
{
    // Stays unset unless an album is shown, so photos added from any other section are imported
    // without an album ID.
    std::optional<QString> albumID;
    if (m_selection.kind() == SidebarSelection::Kind::group)
        albumID = m_selection.groupID();
    return m_model.importPhotos(std::move(sources), albumID, m_context);
}

std::vector<PhotoSource> PhotoImportSources::fileSources(const QList<QUrl>& urls)
{
    std::vector<PhotoSource> sources;
    for (const QUrl& url : urls) {
        // The path is captured by value because the function runs after `urls` may be gone. A URL
        // that isn't a local file gives an empty path; it stays in the list and yields nothing
        // when read, so the import can report it by name.
        sources.push_back({ url.fileName(), [path = url.toLocalFile()]() -> std::optional<QByteArray> {
                               if (path.isEmpty())
                                   return std::nullopt;
                               return readRegularFile(path);
                           } });
    }
    return sources;
}

std::vector<PhotoSource> PhotoImportSources::dataSources(const QMimeData& data)
{
    // Programs often offer one picture in several types. The order here decides, not the order
    // offered: data with both BMP and PNG is taken as PNG.
    static const char* const preferred[] = { "image/png",  "image/jpeg", "image/heic", "image/heif",
                                             "image/tiff", "image/webp", "image/gif",  "image/bmp" };
    QByteArray bytes;
    for (const char* type : preferred) {
        bytes = data.data(QLatin1String(type));
        if (!bytes.isEmpty())
            break;
    }
    if (bytes.isEmpty()) {
        for (const QString& format : data.formats()) {
            // The assignment sits in the condition on purpose: a type without data leaves `bytes`
            // empty and the search goes on.
            if (format.startsWith(QLatin1String("image/")) && !(bytes = data.data(format)).isEmpty())
                break;
        }
    }
    // No image at all gives an empty list, not a source that would fail later.
    if (bytes.isEmpty())
        return {};
    // The function holds its own QByteArray and no longer needs `data`.
    return { { QCoreApplication::translate("PhotoImportSources", "An item"),
               [bytes]() -> std::optional<QByteArray> { return bytes; } } };
}
