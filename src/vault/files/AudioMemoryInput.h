#pragma once

// Bytes in memory read by FFmpeg's demuxers, for the readers inside the audio module (which alone
// has FFmpeg's headers).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

namespace AudioMemoryInput {

struct Bytes
{
    const uint8_t* data = nullptr;
    int64_t size = 0;
    int64_t position = 0;
};

// The read and seek callbacks of an AVIOContext whose opaque pointer is a Bytes.
inline int read(void* opaque, uint8_t* buffer, int bufferSize)
{
    auto* input = static_cast<Bytes*>(opaque);
    const int64_t left = input->size - input->position;
    if (left <= 0)
        return AVERROR_EOF;
    const int count = static_cast<int>(std::min<int64_t>(left, bufferSize));
    std::memcpy(buffer, input->data + input->position, static_cast<size_t>(count));
    input->position += count;
    return count;
}

inline int64_t seek(void* opaque, int64_t offset, int whence)
{
    auto* input = static_cast<Bytes*>(opaque);
    int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return input->size;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = input->position + offset;
        break;
    case SEEK_END:
        target = input->size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0 || target > input->size)
        return AVERROR(EINVAL);
    input->position = target;
    return target;
}

} // namespace AudioMemoryInput
