// moravelle-decoder: decodes one untrusted input that GuardedDecoder hands it on stdin and writes
// what came of it to stdout (see DecoderWire.h), then ends. Its parent limits and kills it; it keeps
// nothing and touches no file.
#include "platform/decoding/DecoderWire.h"
#include "platform/images/ImageCoding.h"
#include "platform/pdf/PdfReader.h"
#include "platform/textrecognition/TextRecognizer.h"

#include <QCoreApplication>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <exception>
#include <new>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using DecoderWire::Kind;
using DecoderWire::Status;

bool readExactly(int fd, char* data, qint64 length)
{
    while (length > 0) {
        const ssize_t got = ::read(fd, data, size_t(std::min<qint64>(length, 1 << 20)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        length -= got;
    }
    return true;
}

// The CPU time the parent gives each answer: the soft limit it set before the request.
rlim_t cpuSecondsEach = 0;

// Gives the next answer its own CPU time, up to the hard limit for the whole call.
void renewCpuTime()
{
    rlimit limit {};
    rusage usage {};
    if (cpuSecondsEach == 0 || ::getrlimit(RLIMIT_CPU, &limit) != 0 || ::getrusage(RUSAGE_SELF, &usage) != 0)
        return;
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
    limit.rlim_cur = std::min(limit.rlim_max, used + cpuSecondsEach);
    ::setrlimit(RLIMIT_CPU, &limit);
}

// A failed allocation ends the child at once with a status of its own, whether it came through
// `new` or through a library that throws (Qt does), also from where no handler catches it: the
// parent tells the user the file could not be read within the memory allowed.
[[noreturn]] void outOfMemory()
{
    ::_exit(DecoderWire::outOfMemoryExit);
}

[[noreturn]] void terminated()
{
    try {
        if (const std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    } catch (...) {
    }
    std::abort();
}

void answer(Kind kind, const QByteArray& payload)
{
    if (!DecoderWire::writeFrame(STDOUT_FILENO, kind, payload))
        ::_exit(2);
    renewCpuTime();
}

void finish(Status status)
{
    char number[4];
    qToLittleEndian(quint32(status), number);
    answer(Kind::status, QByteArray(number, sizeof number));
}

// `points` times `scale`, its longer side brought down to `largestSide`; invalid for a page of no
// usable size.
QSize drawnSize(QSizeF points, double scale, int largestSide)
{
    QSizeF pixels = points * scale;
    if (!std::isfinite(pixels.width()) || !std::isfinite(pixels.height()) || pixels.width() <= 0
        || pixels.height() <= 0)
        return {};
    const double longer = std::max(pixels.width(), pixels.height());
    if (longer > largestSide)
        pixels *= largestSide / longer;
    return { std::max(1, int(std::lround(pixels.width()))), std::max(1, int(std::lround(pixels.height()))) };
}

// The PDF, or the status that says why there is none.
std::unique_ptr<PdfReader> openPdf(const QByteArray& bytes)
{
    bool needsPassword = false;
    std::unique_ptr<PdfReader> pdf = PdfReader::open(bytes, &needsPassword);
    if (!pdf)
        finish(needsPassword ? Status::needsPassword : Status::unreadable);
    return pdf;
}

void decodeImage(QByteArray& request)
{
    const std::optional<qint64> largestSide = DecoderWire::takeNumber(request);
    const std::optional<qint64> maxPixels = DecoderWire::takeNumber(request);
    if (!largestSide || !maxPixels || *largestSide <= 0 || *largestSide > (1 << 16) || *maxPixels < 0)
        return finish(Status::unreadable);
    const QSize stored = imagePixelSize(request).toSize();
    if (stored.isEmpty())
        return finish(Status::unreadable);
    if (qint64(stored.width()) * stored.height() > ImageCoding::maxDecodedPixels)
        return finish(Status::tooLarge);
    const QImage image = ImageCoding::decodeFitted(request, int(*largestSide), *maxPixels);
    if (image.isNull())
        return finish(Status::unreadable);
    answer(Kind::image, DecoderWire::imagePayload(image));
    finish(Status::done);
}

void pdfPages(QByteArray& request)
{
    const std::optional<qint64> pageLimit = DecoderWire::takeNumber(request);
    const std::optional<qint64> scale = DecoderWire::takeNumber(request);
    const std::optional<qint64> largestSide = DecoderWire::takeNumber(request);
    if (!pageLimit || !scale || !largestSide || *pageLimit <= 0 || *scale <= 0 || *largestSide <= 0
        || *largestSide > (1 << 16))
        return finish(Status::unreadable);
    const std::unique_ptr<PdfReader> pdf = openPdf(request);
    if (!pdf)
        return;
    const int count = int(std::min<qint64>(pdf->pageCount(), *pageLimit));
    for (int page = 0; page < count; ++page) {
        const QSize size = drawnSize(pdf->pageSize(page), double(*scale) / 1000, int(*largestSide));
        if (!size.isValid())
            continue;
        const QImage image = pdf->render(page, size);
        if (!image.isNull())
            answer(Kind::image, DecoderWire::imagePayload(image));
    }
    finish(Status::done);
}

void pdfText(QByteArray& request)
{
    const std::optional<qint64> pageLimit = DecoderWire::takeNumber(request);
    const std::optional<qint64> maxLength = DecoderWire::takeNumber(request);
    if (!pageLimit || !maxLength || *pageLimit <= 0 || *maxLength <= 0)
        return finish(Status::unreadable);
    const std::unique_ptr<PdfReader> pdf = openPdf(request);
    if (!pdf)
        return;
    QString text;
    const int count = int(std::min<qint64>(pdf->pageCount(), *pageLimit));
    for (int page = 0; page < count && text.size() < *maxLength; ++page) {
        if (page > 0)
            text += QLatin1Char('\n');
        text += pdf->pageText(page);
    }
    answer(Kind::text, text.left(qsizetype(*maxLength)).toUtf8());
    finish(Status::done);
}

void recognizeLines(const QByteArray& request)
{
    const QImage image = DecoderWire::imageFromPayload(request);
    if (image.isNull())
        return finish(Status::unreadable);
    QStringList lines;
    for (const RecognizedLine& line : TextRecognizer::recognizeLines(image, RecognitionMode::text))
        lines << line.text;
    answer(Kind::text, lines.join(QLatin1Char('\n')).toUtf8());
    finish(Status::done);
}

} // namespace

int main(int argc, char* argv[])
{
    // Nothing outlives the program that asked.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 1;
    std::set_new_handler(outOfMemory);
    std::set_terminate(terminated);
    QCoreApplication application(argc, argv);

    char header[12];
    if (!readExactly(STDIN_FILENO, header, sizeof header))
        return 1;
    const auto kind = Kind(qFromLittleEndian<quint32>(header));
    const quint64 length = qFromLittleEndian<quint64>(header + 4);
    if (length > quint64(DecoderWire::maxFrameLength))
        return 1;
    rlimit cpuLimit {};
    if (::getrlimit(RLIMIT_CPU, &cpuLimit) == 0 && cpuLimit.rlim_cur != RLIM_INFINITY)
        cpuSecondsEach = cpuLimit.rlim_cur;
    QByteArray request(qsizetype(length), Qt::Uninitialized);
    if (!readExactly(STDIN_FILENO, request.data(), qint64(length)))
        return 1;

    switch (kind) {
    case Kind::decodeImage:
        decodeImage(request);
        return 0;
    case Kind::pdfPages:
        pdfPages(request);
        return 0;
    case Kind::pdfText:
        pdfText(request);
        return 0;
    case Kind::recognizeLines:
        recognizeLines(request);
        return 0;
    default:
        return 1;
    }
}
