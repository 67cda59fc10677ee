#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtGlobal>
#include <memory>

struct moravelle_pdf_document;

// A PDF read from memory: its pages' text, sizes and drawings. Qt PDF is loaded on the first
// document. A reader belongs to the thread that opened it; readers on several threads may work at
// once.
class PdfReader
{
public:
    // The most pixels a page is drawn with: 256 MiB as 32-bit pixels.
    static constexpr qint64 maxPixels = qint64(1) << 26;

    // None when the bytes are no PDF that opens (garbage, empty, damaged, encrypted, without pages);
    // then `needsPassword` (when given) tells whether it is encrypted with a password.
    static std::unique_ptr<PdfReader> open(const QByteArray& bytes, bool* needsPassword = nullptr);
    ~PdfReader();
    PdfReader(const PdfReader&) = delete;
    PdfReader& operator=(const PdfReader&) = delete;

    int pageCount() const;
    // The page's own text with LF line ends (the renderer gives CRLF); empty when it has none.
    QString pageText(int page) const;
    // Every page's text joined by LF, the document's own text.
    QString text() const;
    // The page's size in points as the renderer sees it (crop box, rotation applied); empty for a
    // page that does not exist.
    QSizeF pageSize(int page) const;
    // The page drawn at `pixelSize`, opaque RGB32 composited on white; null when it cannot be drawn or
    // the size exceeds `maxPixels`.
    QImage render(int page, QSize pixelSize) const;

private:
    PdfReader(QByteArray bytes, moravelle_pdf_document* document);

    // The module reads these bytes in place.
    QByteArray m_bytes;
    moravelle_pdf_document* m_document;
};
