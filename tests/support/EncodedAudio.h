#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

// Audio files made at run time from a signal, with FFmpeg's encoders and muxers written to
// memory; needs libavformat, libavcodec and libavutil. Written apart from the module under test.
namespace EncodedAudio {

enum class Container
{
    Wav,
    M4a,
    Mp3,
    Flac
};

// The sample of `channel` at `frame`, within -1 and 1.
using Signal = std::function<double(int channel, qint64 frame)>;

inline Signal tone(double frequency, int sampleRate, double amplitude = 0.5)
{
    return [=](int, qint64 frame) { return amplitude * std::sin(2 * M_PI * frequency * double(frame) / sampleRate); };
}

inline Signal silence()
{
    return [](int, qint64) { return 0.0; };
}

struct Output
{
    QByteArray bytes;
    qint64 position = 0;
};

inline int writeOutput(void* opaque, uint8_t* buffer, int size)
{
    auto* out = static_cast<Output*>(opaque);
    if (out->position + size > out->bytes.size())
        out->bytes.resize(out->position + size);
    std::memcpy(out->bytes.data() + out->position, buffer, size_t(size));
    out->position += size;
    return size;
}

inline int64_t seekOutput(void* opaque, int64_t offset, int whence)
{
    auto* out = static_cast<Output*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return out->bytes.size();
    case SEEK_SET:
        out->position = offset;
        return offset;
    case SEEK_CUR:
        out->position += offset;
        return out->position;
    case SEEK_END:
        out->position = out->bytes.size() + offset;
        return out->position;
    default:
        return -1;
    }
}

inline void check(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(std::string("EncodedAudio: ") + what + " failed");
}

inline void putSample(AVFrame* frame, int channel, int index, double value)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    uint8_t* plane = frame->data[planar ? channel : 0];
    const size_t at = planar ? size_t(index) : size_t(index) * size_t(channels) + size_t(channel);
    value = std::fmax(-1.0, std::fmin(1.0, value));
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
        reinterpret_cast<int16_t*>(plane)[at] = int16_t(std::lround(value * 32767));
        break;
    case AV_SAMPLE_FMT_S32:
        reinterpret_cast<int32_t*>(plane)[at] = int32_t(std::llround(value * 2147483647.0));
        break;
    case AV_SAMPLE_FMT_FLT:
        reinterpret_cast<float*>(plane)[at] = float(value);
        break;
    default:
        throw std::runtime_error("EncodedAudio: unexpected sample format");
    }
}

// `frames` frames of `signal` in `container`: WAV 16-bit PCM, M4A AAC at 96 kbit/s, MP3 at
// 128 kbit/s, FLAC.
inline QByteArray encode(Container container, const Signal& signal, qint64 frames, int sampleRate, int channels)
{
    const char* muxerName = "wav";
    const char* encoderName = "pcm_s16le";
    qint64 bitRate = 0;
    switch (container) {
    case Container::Wav:
        break;
    case Container::M4a:
        muxerName = "ipod";
        encoderName = "aac";
        bitRate = 96000;
        break;
    case Container::Mp3:
        muxerName = "mp3";
        encoderName = "libmp3lame";
        bitRate = 128000;
        break;
    case Container::Flac:
        muxerName = "flac";
        encoderName = "flac";
        break;
    }
    // The muxer warns about the file name it never gets, the encoder prints its statistics.
    if (av_log_get_level() > AV_LOG_ERROR)
        av_log_set_level(AV_LOG_ERROR);
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder)
        throw std::runtime_error(std::string("EncodedAudio: no encoder ") + encoderName);

    Output output;
    AVFormatContext* format = nullptr;
    check(avformat_alloc_output_context2(&format, nullptr, muxerName, nullptr), "the muxer");
    constexpr int bufferSize = 64 * 1024;
    auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    format->pb = avio_alloc_context(buffer, bufferSize, 1, &output, nullptr, writeOutput, seekOutput);
    format->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    codec->sample_rate = sampleRate;
    av_channel_layout_default(&codec->ch_layout, channels);
    codec->time_base = AVRational { 1, sampleRate };
    if (bitRate)
        codec->bit_rate = bitRate;
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(codec, encoder, nullptr), "the encoder");

    AVStream* stream = avformat_new_stream(format, nullptr);
    check(avcodec_parameters_from_context(stream->codecpar, codec), "the stream");
    stream->time_base = codec->time_base;
    check(avformat_write_header(format, nullptr), "the header");

    AVPacket* packet = av_packet_alloc();
    const auto drain = [&] {
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            check(received, "encoding");
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(format, packet), "writing");
        }
    };
    const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    AVFrame* frame = av_frame_alloc();
    for (qint64 done = 0; done < frames;) {
        const int count = int(std::min<qint64>(frameSize, frames - done));
        frame->format = codec->sample_fmt;
        frame->sample_rate = sampleRate;
        frame->nb_samples = count;
        check(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), "the layout");
        check(av_frame_get_buffer(frame, 0), "a frame");
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < channels; ++c)
                putSample(frame, c, i, signal(c, done + i));
        }
        frame->pts = done;
        check(avcodec_send_frame(codec, frame), "encoding");
        av_frame_unref(frame);
        drain();
        done += count;
    }
    check(avcodec_send_frame(codec, nullptr), "flushing");
    drain();
    check(av_write_trailer(format), "the trailer");
    avio_flush(format->pb);

    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    av_freep(&format->pb->buffer);
    avio_context_free(&format->pb);
    avformat_free_context(format);
    return output.bytes;
}

inline QByteArray encode(Container container, const Signal& signal, double seconds, int sampleRate, int channels)
{
    return encode(container, signal, qint64(std::llround(seconds * sampleRate)), sampleRate, channels);
}

} // namespace EncodedAudio
