// PDF files dropped, chosen or pasted as document pages or note scans arrive as any bytes. What the
// page path asks of a PDF (open it, count its pages, and of the first pages their size, text and
// drawing at twice their size within the largest side) must refuse what it cannot use.
// Qt PDF itself never returns from some documents (a page tree that contains itself); the program
// reads PDF files in a child process under a time limit for that, and this target, which runs the
// reading in process, runs in fork mode (options/pdf_pages), where such a hang is saved in the
// findings as a timeout without ending the run.
#include "FuzzSupport.h"
#include "platform/pdf/PdfReader.h"
#include "services/scanning/pages/PageLoading.h"
#include "services/scanning/pages/PageNormalisation.h"

#include <algorithm>
#include <cmath>

namespace {

// The size a page is drawn at for a document: twice its size in points, the longer side within
// the largest side of a page; empty for a page of no usable size.
QSize drawnSize(QSizeF points)
{
    if (!std::isfinite(points.width()) || !std::isfinite(points.height()) || points.isEmpty())
        return {};
    const QSizeF pixels = points * PageNormalisation::pdfScale;
    const double factor = std::min(1.0, PageNormalisation::largestSide / std::max(pixels.width(), pixels.height()));
    return { std::max(1, int(std::lround(pixels.width() * factor))),
             std::max(1, int(std::lround(pixels.height() * factor))) };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<PdfReader> reader = PdfReader::open(fuzzBytes(data, size));
    if (!reader)
        return 0;
    const int count = reader->pageCount();
    FUZZ_CHECK(count > 0);
    for (int page = 0; page < std::min(count, PageLoading::defaultPageLimit); ++page) {
        FUZZ_CHECK(!reader->pageText(page).contains(u'\r'));
        const QSize pixels = drawnSize(reader->pageSize(page));
        if (pixels.isEmpty())
            continue;
        const QImage image = reader->render(page, pixels);
        if (image.isNull())
            continue;
        FUZZ_CHECK(image.size() == pixels);
        FUZZ_CHECK(!image.hasAlphaChannel());
    }
    // Pages that do not exist are none, not a crash, and a size past the drawing limit is refused
    // before anything is drawn.
    FUZZ_CHECK(reader->pageSize(count).isEmpty());
    FUZZ_CHECK(reader->pageText(-1).isEmpty());
    FUZZ_CHECK(reader->render(count, QSize(10, 10)).isNull());
    FUZZ_CHECK(reader->render(0, QSize(1 << 14, 1 << 14)).isNull());
    return 0;
}
