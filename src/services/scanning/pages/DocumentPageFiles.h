#pragma once

#include "vault/crypto/SymmetricKey.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class DocumentItem;

// The page files of documents: sealing the pages of a new document and added pages, opening pages,
// and one PDF of them.
// Everything here is safe on any thread. Callers take a copy of the vault key when the work starts
// (`currentVaultKey.load()`, null while locked); each page still checks that the vault is unlocked,
// so a lock stops the work at the next page.

using VaultKeyCopy = std::shared_ptr<const SymmetricKey>;

// The most pages a document holds.
inline constexpr qsizetype maxDocumentPages = 10;

// Writes each image as a new page file of the document, in order: decoded, encoded again as a JPEG
// of quality 0.9, sealed under `key`, written atomically under "<document id>-page-<8 characters of
// a new UUID>", a name drawn again while a file of that name exists. Returns the new base names.
// The first failure ends the work with its error: DocumentPageError(fileWriteUnknown) for bytes
// that give no JPEG, CryptoError(keyMissing) when there is no key or the vault has locked, or the
// write's SystemError. Files written before it stay, named by no document.
// `newUuid` draws the name suffixes; tests replace it.
QStringList writeAddedPages(const QUuid& documentId, const QList<QByteArray>& images, const VaultKeyCopy& key,
                            const std::function<QUuid()>& newUuid = &QUuid::createUuid);

// The page files of a new document, one per image in order, named "<stem>-page-1", "-page-2" and
// so on, the stem a new UUID drawn again while any of those names is taken. Each page is written
// as writeAddedPages writes it, with the same errors. Returns the base names.
QStringList writeNewDocumentPages(const QList<QByteArray>& images, const VaultKeyCopy& key,
                                  const std::function<QUuid()>& newUuid = &QUuid::createUuid);

// One page file opened and turned upright, scaled down to at most `maxPixels` pixels when that is
// above 0 (decoded at the smaller size where the format allows); a null image for a page that
// forEachPageImage skips.
QImage openPageImage(const QString& baseName, const VaultKeyCopy& key, qint64 maxPixels = 0);

// Opens the named page files in order and hands each readable page to `visit`, upright, one at a
// time. A missing or unreadable file, one met while the vault is locked, sealed bytes that do not
// open under `key`, and plaintext that is no image are skipped without a message.
void forEachPageImage(const QStringList& baseNames, const VaultKeyCopy& key,
                      const std::function<void(const QImage&)>& visit);

// The document's readable pages in page order (possibly none), under the current vault key.
QList<QImage> decryptPageImages(const DocumentItem& document);
QList<QImage> decryptPageImages(const QStringList& baseNames, const VaultKeyCopy& key);

// One PDF with a page per readable page file, in page order, each exactly the image's size with one
// pixel to the point; nothing when no page was readable or the PDF could not be made. The pages are
// opened and drawn one at a time, so at most one decoded page is held.
std::optional<QByteArray> makePDF(const QStringList& baseNames, const VaultKeyCopy& key);
