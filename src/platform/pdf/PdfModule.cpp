// Built as a shared module of its own (see PdfModule.h), linking Qt PDF and nothing of ours.
#include "platform/pdf/PdfModule.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>

#define MORAVELLE_PDF_EXPORT extern "C" __attribute__((visibility("default")))

// Members are destroyed in reverse order: the document goes before the buffer it reads.
struct moravelle_pdf_document
{
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument document;
};

namespace {

bool hasPage(moravelle_pdf_document* document, int page)
{
    return document && page >= 0 && page < document->document.pageCount();
}

} // namespace

MORAVELLE_PDF_EXPORT moravelle_pdf_document* moravelle_pdf_open(const unsigned char* data, int64_t size,
                                                                int* needsPassword)
{
    if (needsPassword)
        *needsPassword = 0;
    if (!data || size <= 0)
        return nullptr;
    auto* document = new moravelle_pdf_document;
    document->bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    document->buffer.setData(document->bytes);
    document->buffer.open(QIODevice::ReadOnly);
    // A buffer is random-access, so loading is finished when load returns.
    document->document.load(&document->buffer);
    if (document->document.status() != QPdfDocument::Status::Ready || document->document.pageCount() <= 0) {
        if (needsPassword)
            *needsPassword = document->document.error() == QPdfDocument::Error::IncorrectPassword;
        delete document;
        return nullptr;
    }
    return document;
}

MORAVELLE_PDF_EXPORT void moravelle_pdf_close(moravelle_pdf_document* document)
{
    delete document;
}

MORAVELLE_PDF_EXPORT int moravelle_pdf_page_count(moravelle_pdf_document* document)
{
    return document ? document->document.pageCount() : 0;
}

MORAVELLE_PDF_EXPORT int moravelle_pdf_page_size(moravelle_pdf_document* document, int page, double* width,
                                                 double* height)
{
    if (!hasPage(document, page) || !width || !height)
        return 0;
    const QSizeF size = document->document.pagePointSize(page);
    if (size.isEmpty())
        return 0;
    *width = size.width();
    *height = size.height();
    return 1;
}

MORAVELLE_PDF_EXPORT int moravelle_pdf_page_text(moravelle_pdf_document* document, int page,
                                                 moravelle_pdf_text_sink sink, void* context)
{
    if (!hasPage(document, page) || !sink)
        return 0;
    const QString text = document->document.getAllText(page).text();
    sink(context, reinterpret_cast<const uint16_t*>(text.utf16()), text.size());
    return 1;
}

MORAVELLE_PDF_EXPORT int moravelle_pdf_render(moravelle_pdf_document* document, int page, int width, int height,
                                              int64_t maxPixels, moravelle_pdf_image_sink sink, void* context)
{
    if (!hasPage(document, page) || !sink || width <= 0 || height <= 0 || int64_t(width) * height > maxPixels)
        return 0;
    QImage image = document->document.render(page, QSize(width, height));
    if (image.isNull() || image.size() != QSize(width, height))
        return 0;
    // The renderer draws on transparent, which JPEG and text recognition would see as black: white
    // goes behind it, in place, so that no second page-sized bitmap is made.
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(image.rect(), Qt::white);
    }
    image.convertTo(QImage::Format_RGB32);
    sink(context, image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
    return 1;
}
