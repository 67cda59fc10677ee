/*
 * Turns page images into sealed files and back. Both writers choose free names and hand each image
 * to writePageFile; reading goes through openPageImage, which gives a null image in place of an
 * error, and forEachPageImage, on which the image list and the PDF are built. Pages are sealed and
 * opened with the caller's copy of the key, while the shared currentVaultKey is asked at each page
 * whether the vault is still unlocked.
 */
#include "services/scanning/pages/DocumentPageFiles.h"

#include "common/AtomicFile.h"
#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "platform/images/ImageCoding.h"
#include "services/scanning/pages/DocumentPageError.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PageImageStore.h"
#include "vault/records/DocumentItem.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace {

constexpr double pageQuality = 0.9;
constexpr qsizetype pageSuffixLength = 8;

// Whatever is at the path counts, a link to nothing included: writing would replace it.
bool isTaken(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link itself is asked about
    // too.
    return info.exists() || info.isSymLink();
}

// Decoded, encoded again, sealed and written; the lock is looked at once the page is ready to seal.
void writePageFile(const QString& baseName, const QByteArray& image, const VaultKeyCopy& key)
{
    std::optional<QByteArray> jpeg = jpegData(decodeCGImage(image), pageQuality);
    if (!jpeg)
        throw DocumentPageError(DocumentPageError::fileWriteUnknown);
    // Set up once the JPEG is known to exist; it wipes the unsealed bytes on every way out from
    // here, the throws included.
    const ScopedWipe wipeJpeg([&] { secureWipe(*jpeg); });
    // The copied key outlives a lock, so holding one does not show that the vault is still open.
    if (!key || !currentVaultKey.hasKey())
        throw CryptoError(CryptoError::keyMissing);
    AtomicFile::write(documentImageURL(baseName), encryptData(*jpeg, *key));
}

} // namespace

QStringList writeAddedPages(const QUuid& documentId, const QList<QByteArray>& images, const VaultKeyCopy& key,
                            const std::function<QUuid()>& newUuid)
{
    const QString stem = UuidText::format(documentId) + QLatin1String("-page-");
    QStringList written;
    for (const QByteArray& image : images) {
        // A name that is already there would replace another page; a backup refuses duplicates too.
        QString name;
        // A replaced newUuid must in time give a fresh suffix, or this loop does not end.
        do {
            name = stem + UuidText::format(newUuid()).left(pageSuffixLength);
        } while (written.contains(name) || isTaken(documentImageURL(name)));

        writePageFile(name, image, key);
        written.append(name);
    }
    return written;
}

QStringList writeNewDocumentPages(const QList<QByteArray>& images, const VaultKeyCopy& key,
                                  const std::function<QUuid()>& newUuid)
{
    // The pages keep one stem, so every name is checked before the first is written.
    QStringList names;
    // One taken name discards the whole stem: if page 2 of three is taken, all three are named
    // anew. Without images the list is empty, nothing is taken and one round is enough.
    do {
        const QString stem = UuidText::format(newUuid()) + QLatin1String("-page-");
        names.clear();
        for (qsizetype position = 1; position <= images.size(); ++position)
            names.append(stem + QString::number(position));
    } while (
        std::any_of(names.begin(), names.end(), [](const QString& name) { return isTaken(documentImageURL(name)); }));

    for (qsizetype i = 0; i < images.size(); ++i)
        writePageFile(names[i], images[i], key);
    return names;
}

QImage openPageImage(const QString& baseName, const VaultKeyCopy& key, qint64 maxPixels)
{
    if (!key || !currentVaultKey.hasKey())
        return {};
    // An exception from opening or decoding becomes a null image, so one damaged page does not end
    // a walk over the others.
    try {
        QFile file(documentImageURL(baseName));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QByteArray plaintext = AesGcm::open(makeSealedBox(file.readAll()), *key);
        // Runs after the return expression is evaluated, so the decoder sees the bytes intact, and
        // also when decoding throws.
        const ScopedWipe wipePlaintext([&] { secureWipe(plaintext); });
        return maxPixels > 0 ? ImageCoding::decodeUpright(plaintext, maxPixels) : ImageCoding::decodeUpright(plaintext);
    } catch (const std::exception&) {
        return {};
    }
}

void forEachPageImage(const QStringList& baseNames, const VaultKeyCopy& key,
                      const std::function<void(const QImage&)>& visit)
{
    if (!key)
        return;
    for (const QString& name : baseNames) {
        // Ends the walk at a lock; openPageImage alone would go on giving a null image for every
        // remaining name.
        if (!currentVaultKey.hasKey())
            return;
        const QImage image = openPageImage(name, key);
        if (!image.isNull())
            visit(image);
    }
}

QList<QImage> decryptPageImages(const DocumentItem& document)
{
    // The key is loaded once, so all pages of the document are opened under the same copy.
    return decryptPageImages(document.pageImageFileNames(), currentVaultKey.load());
}

QList<QImage> decryptPageImages(const QStringList& baseNames, const VaultKeyCopy& key)
{
    QList<QImage> images;
    forEachPageImage(baseNames, key, [&](const QImage& image) { images.append(image); });
    return images;
}

std::optional<QByteArray> makePDF(const QStringList& baseNames, const VaultKeyCopy& key)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // One pixel to the point, as the pages are measured.
    writer.setResolution(72);
    // Declared after the writer it draws on, so it is destroyed first. It stays empty until a
    // readable page turns up.
    std::optional<QPainter> painter;
    int pages = 0;
    // The visitor cannot stop the walk; after a failure the remaining pages are still opened, but
    // not drawn.
    bool failed = false;
    forEachPageImage(baseNames, key, [&](const QImage& image) {
        if (failed)
            return;
        // Exact, or Qt snaps a size near a standard one (596 x 842 to A4) and the page no longer fits.
        const QPageSize size(QSizeF(image.width(), image.height()), QPageSize::Point, QString(), QPageSize::ExactMatch);
        const QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point,
                                 QMarginsF(0, 0, 0, 0));
        // Set before begin() or newPage(), because a layout takes effect on the page started next,
        // not on the one being drawn.
        if (!writer.setPageLayout(layout)) {
            failed = true;
            return;
        }
        // begin() already opens the first page, so three images take one begin() and two newPage()
        // calls.
        if (pages == 0) {
            painter.emplace();
            if (!painter->begin(&writer)) {
                failed = true;
                return;
            }
        } else if (!writer.newPage()) {
            failed = true;
            return;
        }
        painter->drawImage(QRectF(0, 0, image.width(), image.height()), image);
        ++pages;
    });
    // The document is completed by end(), so this must come before the bytes are judged or
    // returned. A painter whose begin() failed is not active and is passed over.
    if (painter && painter->isActive() && !painter->end())
        failed = true;
    if (failed || pages == 0 || pdf.isEmpty()) {
        // A PDF given up part way may already hold unsealed page content.
        secureWipe(pdf);
        return std::nullopt;
    }
    return pdf;
}
