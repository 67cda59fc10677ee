#include "platform/pdf/PdfReader.h"

#include "common/LazyModule.h"
#include "platform/pdf/PdfModule.h"

#include <QStringList>

namespace {

// Qt PDF is loaded on first use. Without the module no bytes open, so a PDF fails as a damaged
// one does.
struct PdfEntries
{
    decltype(&moravelle_pdf_open) open = nullptr;
    decltype(&moravelle_pdf_close) close = nullptr;
    decltype(&moravelle_pdf_page_count) pageCount = nullptr;
    decltype(&moravelle_pdf_page_size) pageSize = nullptr;
    decltype(&moravelle_pdf_page_text) pageText = nullptr;
    decltype(&moravelle_pdf_render) render = nullptr;
};

const PdfEntries& pdfEntries()
{
    static const PdfEntries loaded = [] {
        static LazyModule module(QStringLiteral(MORAVELLE_PDF_MODULE));
        PdfEntries found { module.entry<decltype(moravelle_pdf_open)>("moravelle_pdf_open"),
                           module.entry<decltype(moravelle_pdf_close)>("moravelle_pdf_close"),
                           module.entry<decltype(moravelle_pdf_page_count)>("moravelle_pdf_page_count"),
                           module.entry<decltype(moravelle_pdf_page_size)>("moravelle_pdf_page_size"),
                           module.entry<decltype(moravelle_pdf_page_text)>("moravelle_pdf_page_text"),
                           module.entry<decltype(moravelle_pdf_render)>("moravelle_pdf_render") };
        const bool complete
            = found.open && found.close && found.pageCount && found.pageSize && found.pageText && found.render;
        return complete ? found : PdfEntries {};
    }();
    return loaded;
}

void takeText(void* context, const uint16_t* text, int64_t length)
{
    *static_cast<QString*>(context) = QString::fromUtf16(reinterpret_cast<const char16_t*>(text), qsizetype(length));
}

void takeImage(void* context, const unsigned char* pixels, int width, int height, int stride)
{
    // Copied out, since the pixels belong to the module.
    *static_cast<QImage*>(context) = QImage(pixels, width, height, stride, QImage::Format_RGB32).copy();
}

} // namespace

PdfReader::PdfReader(QByteArray bytes, moravelle_pdf_document* document)
    : m_bytes(std::move(bytes))
    , m_document(document)
{
}

PdfReader::~PdfReader()
{
    pdfEntries().close(m_document);
}

std::unique_ptr<PdfReader> PdfReader::open(const QByteArray& bytes, bool* needsPassword)
{
    if (needsPassword)
        *needsPassword = false;
    const PdfEntries& pdf = pdfEntries();
    if (!pdf.open || bytes.isEmpty())
        return nullptr;
    // The reader keeps its own reference, so the module's view of the bytes stays valid.
    QByteArray kept = bytes;
    int encrypted = 0;
    moravelle_pdf_document* document
        = pdf.open(reinterpret_cast<const unsigned char*>(kept.constData()), kept.size(), &encrypted);
    if (!document) {
        if (needsPassword)
            *needsPassword = encrypted != 0;
        return nullptr;
    }
    return std::unique_ptr<PdfReader>(new PdfReader(std::move(kept), document));
}

int PdfReader::pageCount() const
{
    return pdfEntries().pageCount(m_document);
}

QString PdfReader::pageText(int page) const
{
    QString text;
    if (!pdfEntries().pageText(m_document, page, &takeText, &text))
        return {};
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString PdfReader::text() const
{
    QStringList pages;
    const int count = pageCount();
    for (int page = 0; page < count; ++page)
        pages << pageText(page);
    return pages.join(QLatin1Char('\n'));
}

QSizeF PdfReader::pageSize(int page) const
{
    double width = 0, height = 0;
    if (!pdfEntries().pageSize(m_document, page, &width, &height))
        return {};
    return { width, height };
}

QImage PdfReader::render(int page, QSize pixelSize) const
{
    QImage image;
    if (!pixelSize.isValid() || pixelSize.isEmpty())
        return {};
    if (!pdfEntries().render(m_document, page, pixelSize.width(), pixelSize.height(), maxPixels, &takeImage, &image))
        return {};
    return image;
}
