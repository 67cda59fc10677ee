/*
 * Packs frames, images and numbers into little-endian bytes and unpacks images and numbers again.
 * Writing a frame sends its header and then its payload through one loop that copes with partial
 * writes. The unpacking functions check sizes before they read and give an empty result when the
 * bytes do not fit.
 */
#include "platform/decoding/DecoderWire.h"

#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DecoderWire {

bool writeAll(int fd, const char* data, qint64 length)
{
    struct stat status
    {
    };
    // MSG_NOSIGNAL exists only for send(), which fails on anything but a socket, so pipes and
    // files go through write().
    const bool socket = ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
    while (length > 0) {
        const ssize_t written
            = socket ? ::send(fd, data, size_t(length), MSG_NOSIGNAL) : ::write(fd, data, size_t(length));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= written;
    }
    return true;
}

bool writeFrame(int fd, Kind kind, const QByteArray& payload)
{
    char header[12];
    qToLittleEndian(quint32(kind), header);
    // The length starts at byte 4, right after the kind. An empty payload is a valid frame of 12
    // bytes.
    qToLittleEndian(quint64(payload.size()), header + 4);
    return writeAll(fd, header, sizeof header) && writeAll(fd, payload.constData(), payload.size());
}

QByteArray imagePayload(const QImage& source)
{
    QImage image = source;
    // imageFromPayload accepts only these two formats, both with 4 bytes per pixel. The conversion
    // changes the local copy, not the caller's image.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const qsizetype rowLength = qsizetype(image.width()) * 4;
    QByteArray payload;
    payload.reserve(12 + rowLength * image.height());
    char header[12];
    qToLittleEndian(quint32(image.width()), header);
    qToLittleEndian(quint32(image.height()), header + 4);
    qToLittleEndian(quint32(image.format()), header + 8);
    payload.append(header, sizeof header);
    for (int y = 0; y < image.height(); ++y)
        payload.append(reinterpret_cast<const char*>(image.constScanLine(y)), rowLength);
    return payload;
}

QImage imageFromPayload(const QByteArray& payload)
{
    if (payload.size() < 12)
        return {};
    const quint32 width = qFromLittleEndian<quint32>(payload.constData());
    const quint32 height = qFromLittleEndian<quint32>(payload.constData() + 4);
    const auto format = QImage::Format(qFromLittleEndian<quint32>(payload.constData() + 8));
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32)
        return {};
    // The limits on each side keep the product within 64 bits: at most 2^30 * 2^30 * 4 = 2^62. A 2
    // by 3 image needs 24 bytes of pixels, so its payload must be exactly 36 bytes.
    if (width == 0 || height == 0 || width > (1u << 30) || height > (1u << 30)
        || quint64(width) * height * 4 != quint64(payload.size() - 12))
        return {};
    QImage image(int(width), int(height), format);
    if (image.isNull())
        return {};
    const qsizetype rowLength = qsizetype(width) * 4;
    // Copied row by row because the image's own stride need not equal the packed row length.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), payload.constData() + 12 + rowLength * y, size_t(rowLength));
    return image;
}

void appendNumber(QByteArray& bytes, qint64 value)
{
    char number[8];
    qToLittleEndian(value, number);
    bytes.append(number, sizeof number);
}

std::optional<qint64> takeNumber(QByteArray& bytes)
{
    if (bytes.size() < 8)
        return std::nullopt;
    const qint64 value = qFromLittleEndian<qint64>(bytes.constData());
    // Numbers come off in the order they were appended. Taking two from 116 bytes leaves the 100
    // bytes of input behind them; with fewer than 8 left, nothing is removed.
    bytes.remove(0, 8);
    return value;
}

} // namespace DecoderWire
