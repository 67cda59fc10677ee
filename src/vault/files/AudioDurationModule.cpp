// Built as a shared module of its own (see AudioDurationModule.h), linking FFmpeg and nothing of ours.
#include "vault/files/AudioDurationModule.h"

#include "vault/files/AudioMemoryInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace {

// Owns the demuxer and its custom reader; the format context does not free a custom reader.
class Demuxer
{
public:
    // The format context goes first, since it still points to the reader. The buffer is freed
    // through `io->buffer` because FFmpeg may have replaced the one allocated at the start. Both
    // steps cope with members that were never set.
    ~Demuxer()
    {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
};

// Prefers the container's duration, counted in AV_TIME_BASE units: 2500000 gives 2.5 seconds.
// Without a positive one it takes the longest audio stream, each in its own time base: 441000
// ticks of 1/44100 give 10 seconds.
double seconds(const AVFormatContext* format)
{
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    double longest = 0.0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->duration != AV_NOPTS_VALUE
            && stream->duration > 0)
            longest = std::max(longest, static_cast<double>(stream->duration) * av_q2d(stream->time_base));
    }
    return longest;
}

} // namespace

extern "C" __attribute__((visibility("default"))) double moravelle_audio_duration(const unsigned char* data,
                                                                                  int64_t size)
{
    if (!data || size <= 0)
        return 0.0;
    // Declared before the demuxer and so destroyed after it: the reader callbacks use this object
    // through a raw pointer.
    AudioMemoryInput::Bytes reader { data, size, 0 };

    constexpr int bufferSize = 64 * 1024;
    Demuxer demuxer;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer)
        return 0.0;
    demuxer.io
        = avio_alloc_context(buffer, bufferSize, 0, &reader, AudioMemoryInput::read, nullptr, AudioMemoryInput::seek);
    // Until the reader exists nothing else owns the buffer; from here on the demuxer's destructor
    // frees it.
    if (!demuxer.io) {
        av_free(buffer);
        return 0.0;
    }
    demuxer.format = avformat_alloc_context();
    if (!demuxer.format)
        return 0.0;
    demuxer.format->pb = demuxer.io;
    // Marks `pb` as the caller's, so that closing the input leaves it to the destructor above.
    demuxer.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure the context is freed and the pointer cleared.
    if (avformat_open_input(&demuxer.format, nullptr, nullptr, nullptr) < 0)
        return 0.0;
    if (avformat_find_stream_info(demuxer.format, nullptr) < 0)
        return 0.0;
    // A file with video alone can have a duration too, so an audio stream must be found before the
    // duration counts.
    if (av_find_best_stream(demuxer.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) < 0)
        return 0.0;

    const double result = seconds(demuxer.format);
    return std::isfinite(result) && result > 0.0 ? result : 0.0;
}
