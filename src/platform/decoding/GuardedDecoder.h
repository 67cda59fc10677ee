#pragma once

#include <QByteArray>
#include <QImage>
#include <QStringList>
#include <QtGlobal>
#include <functional>

// Files from outside (images, PDF, and the pages text recognition reads) are decoded in a child
// process of ours, `moravelle-decoder` beside the program, one child per call, under limits on its
// address space and CPU time and with a deadline for each answer, after which it is killed. The
// child inherits nothing but its end of one socket as stdin and stdout. What it sends back is checked
// before use.
//
// Each call blocks until the child has answered, failed or been killed: call it on a worker, never
// on the GUI thread. Each throws DecodeError: `timedOut` or `outOfMemory` when the child ran over its
// time or its memory, `failed` when it could not start, crashed or was stopped; the call's own cases
// where it says so. Thread-safe.
namespace GuardedDecoder {

inline constexpr const char* programName = "moravelle-decoder";

struct Limits
{
    // The child's address space, in bytes (0 for none).
    qint64 addressSpace;
    // The CPU time the child may spend on each answer (a page, an image), and on the whole call.
    int cpuSecondsEach;
    int cpuSecondsAll;
    // How long the child may take to give each answer; far above the CPU time, as a loaded machine
    // stretches it, for a child that waits without working.
    int answerSeconds;
};

// For decoding an image (its pixels are bounded, the time they take is not), drawing and reading
// PDF pages, and text recognition (a page takes seconds).
Limits imageLimits();
Limits pdfLimits();
Limits recognitionLimits();

// The first image in `bytes`, turned upright by its orientation tag, its longer side brought down to
// `largestSide` when above it (exactly, keeping the aspect); null when the bytes are no readable
// image. With `maxPixels`, never decoded at more pixels than that (ImageCoding::decodeFitted).
// Throws `tooLarge` for a picture with more pixels than any image is decoded with.
QImage decodeImage(const QByteArray& bytes, int largestSide, qint64 maxPixels = 0);
// The same under other limits than imageLimits().
QImage decodeImage(const QByteArray& bytes, int largestSide, qint64 maxPixels, const Limits& limits);

// The PDF's pages in order, each drawn at `scale` times its size in points with its longer side
// brought down to `largestSide`, opaque on white, handed to `page` as each arrives. Only the first
// `pageLimit` pages are looked at; pages that cannot be drawn are skipped. Returns how many were handed
// over: 0 when the bytes are no PDF. Throws `needsPassword` for an encrypted PDF; when it throws
// `failed`, pages handed over before belong to the failed file.
int renderPdfPages(const QByteArray& bytes, int pageLimit, double scale, int largestSide,
                   const std::function<void(const QImage&)>& page);

// The own text of the PDF's first `pageLimit` pages with LF line ends, pages joined by LF, at most
// `maxLength` characters; empty when the bytes are no PDF or it has no text. Throws `needsPassword`.
QString pdfText(const QByteArray& bytes, int pageLimit, qsizetype maxLength);

// The lines read in `image` with the language's dictionaries, in reading order; lines empty after
// stripping are left out.
QStringList recognizeLines(const QImage& image);

// Kills every running child and fails every call from now on, so that nothing holds the program's
// exit; for the end of main.
void stopAll();
// Lets calls run again after stopAll; for tests.
void resume();
// How many children are running; for tests.
int runningCount();

} // namespace GuardedDecoder
