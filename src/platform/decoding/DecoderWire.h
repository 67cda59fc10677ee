#pragma once

#include <QByteArray>
#include <QImage>
#include <QtGlobal>
#include <optional>

// What the decoder process and its client say to each other over the child's stdin and stdout: a
// sequence of frames, each a 32-bit kind and a 64-bit length (both little-endian) and that many
// bytes. The client sends one request frame; the child answers with result frames and ends with a
// status frame. Neither side trusts a length it did not expect.
namespace DecoderWire {

enum class Kind : quint32
{
    // Requests: a header of 64-bit numbers, then the input's bytes.
    decodeImage = 1,
    pdfPages = 2,
    pdfText = 3,
    recognizeLines = 4,
    // Results.
    image = 16,
    text = 17,
    // The last frame: one 32-bit Status.
    status = 31,
};

enum class Status : quint32
{
    done = 0,
    unreadable = 1,
    needsPassword = 2,
    tooLarge = 3,
};

// The exit status of a child that could not allocate what it needed within its limit on memory.
inline constexpr int outOfMemoryExit = 3;

// The most a frame may carry: a page image at its largest with room to spare, or the input file.
inline constexpr qint64 maxFrameLength = qint64(320) << 20;

struct Frame
{
    Kind kind;
    QByteArray payload;
};

// Writes all of `bytes` to `fd`, through signals, never raising SIGPIPE on a socket; false when the
// other end is gone.
bool writeAll(int fd, const char* data, qint64 length);
bool writeFrame(int fd, Kind kind, const QByteArray& payload);

// An image as a frame's payload: width, height and format (RGB32 or ARGB32) as 32-bit numbers, then
// the rows without padding. Other formats are converted first.
QByteArray imagePayload(const QImage& image);
// Null for a payload whose size does not match what it says, or of another format.
QImage imageFromPayload(const QByteArray& payload);

// Little-endian numbers at the front of a payload, moved past as they are read.
void appendNumber(QByteArray& bytes, qint64 value);
std::optional<qint64> takeNumber(QByteArray& bytes);

} // namespace DecoderWire
