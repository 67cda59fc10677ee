#include "services/scanning/pages/PageLoading.h"

#include "platform/decoding/DecodeError.h"
#include "services/scanning/pages/PageNormalisation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PageLoading {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PageLoading", text);
}

// What became of reading a file.
enum class FileRead
{
    read,
    tooLarge,
    failed,
};

// Only a regular file, after links, and never more than one byte over the limit: a pipe would
// block the read and a device would never end it, both with a size of 0. Whether it is regular is
// checked on the opened file, so that nothing can be swapped in between; opening does not wait for a
// pipe's writer.
FileRead readPageFile(const QString& path, QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // The size is judged before opening, as for a file that is too large and unreadable as well.
    struct stat status
    {
    };
    if (::stat(name.constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > sizeLimit)
        return FileRead::tooLarge;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return FileRead::failed;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return FileRead::failed;
    if (status.st_size > sizeLimit)
        return FileRead::tooLarge;
    // Room for the whole file and one byte more, where the end shows.
    QByteArray read(qsizetype(std::clamp<qint64>(status.st_size + 1, 1 << 16, sizeLimit + 1)), Qt::Uninitialized);
    qint64 total = 0;
    while (total <= sizeLimit) {
        if (total == read.size())
            read.resize(qsizetype(std::min<qint64>(read.size() * 2, sizeLimit + 1)));
        const ssize_t got = ::read(fd, read.data() + total, size_t(read.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FileRead::failed;
        if (got == 0)
            break;
        total += got;
    }
    // It grew past the limit since it was measured.
    if (total > sizeLimit)
        return FileRead::tooLarge;
    read.truncate(qsizetype(total));
    bytes = std::move(read);
    return FileRead::read;
}

} // namespace

const QList<PageType>& acceptedPageTypes()
{
    static const QList<PageType> types {
        { QStringLiteral("JPEG"),
          QStringLiteral("image/jpeg"),
          { QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe") },
          false },
        { QStringLiteral("PNG"), QStringLiteral("image/png"), { QStringLiteral("png") }, false },
        { QStringLiteral("HEIC"), QStringLiteral("image/heic"), { QStringLiteral("heic") }, false },
        { QStringLiteral("TIFF"),
          QStringLiteral("image/tiff"),
          { QStringLiteral("tif"), QStringLiteral("tiff") },
          false },
        { QStringLiteral("PDF"), QStringLiteral("application/pdf"), { QStringLiteral("pdf") }, true },
    };
    return types;
}

std::optional<PageType> pageTypeForFileName(const QString& fileName)
{
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension.isEmpty())
        return std::nullopt;
    for (const PageType& type : acceptedPageTypes()) {
        if (type.extensions.contains(extension))
            return type;
    }
    return std::nullopt;
}

void makePageCandidates(const QByteArray& bytes, bool isPdf, const QString& name, QList<PageCandidate>& pages,
                        QStringList& messages, int pageLimit)
{
    if (pages.size() >= pageLimit)
        return;
    const qsizetype before = pages.size();
    try {
        if (isPdf) {
            // Each page is encoded and its drawing let go before the next is drawn.
            const int drawn
                = PageNormalisation::renderPDFPages(bytes, int(pageLimit - pages.size()), [&](const QImage& page) {
                      if (std::optional<QByteArray> jpeg = PageNormalisation::pageJpeg(page))
                          pages.append({ QUuid::createUuid(), std::move(*jpeg), true,
                                         PageNormalisation::isLowResolution(page.size()) });
                  });
            if (drawn == 0)
                messages.append(name + tr(" has no readable pages."));
            return;
        }
        if (std::optional<PageCandidate> page = PageNormalisation::makePageCandidate(bytes))
            pages.append(std::move(*page));
        else
            messages.append(name + tr(" isn't a readable image."));
    } catch (const DecodeError& error) {
        // Nothing of a file that failed part way is kept.
        pages.resize(before);
        messages.append(error.message(name));
    }
}

PageLoadResult loadPagesFromFiles(const QList<QUrl>& urls, int pageLimit)
{
    PageLoadResult result;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        const QString name = url.fileName();
        const std::optional<PageType> type = pageTypeForFileName(name);
        if (!type) {
            result.messages.append(name + tr(": only JPEG, PNG, HEIC, TIFF and PDF files can be added."));
            continue;
        }
        QByteArray bytes;
        switch (readPageFile(path, bytes)) {
        case FileRead::tooLarge:
            result.messages.append(name + tr(" is larger than 25 MB."));
            continue;
        case FileRead::failed:
            result.messages.append(name + tr(" could not be opened."));
            continue;
        case FileRead::read:
            break;
        }
        makePageCandidates(bytes, type->isPdf, name, result.pages, result.messages, pageLimit);
    }
    return result;
}

PageLoadResult loadPagesFromData(const QList<PageDataItem>& items, int pageLimit)
{
    PageLoadResult result;
    for (const PageDataItem& item : items) {
        if (!item.data) {
            result.messages.append(tr("An item could not be read."));
            continue;
        }
        if (item.data->size() > sizeLimit) {
            result.messages.append(tr("An item is larger than 25 MB."));
            continue;
        }
        makePageCandidates(*item.data, item.isPdf, tr("Scan"), result.pages, result.messages, pageLimit);
    }
    return result;
}

PageLoadResult loadPagesFromPasteboard(const QMimeData& clipboard, int pageLimit)
{
    PageLoadResult result;
    const QByteArray pdf = clipboard.data(QStringLiteral("application/pdf"));
    if (!pdf.isEmpty()) {
        makePageCandidates(pdf, true, tr("Scan"), result.pages, result.messages, pageLimit);
        return result;
    }
    static const char* const imageTypes[] = { "image/png", "image/tiff", "image/jpeg", "image/heic" };
    QByteArray image;
    for (const char* type : imageTypes) {
        image = clipboard.data(QLatin1String(type));
        if (!image.isEmpty())
            break;
    }
    if (image.isEmpty()) {
        result.messages.append(tr("Nothing usable came from the clipboard."));
        return result;
    }
    makePageCandidates(image, false, tr("Photo"), result.pages, result.messages, pageLimit);
    return result;
}

} // namespace PageLoading
