// Built into the audio module (see AudioEncodingModule.h), linking FFmpeg and nothing of ours.
#include "services/audio/media/module/AudioEncodingModule.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace AudioEncodingModule {

// Hands the muxer's bytes to the descriptor. A single write may take only part of them, so it
// loops until all `size` bytes are out; FFmpeg gets `size` back, or a negative error code when a
// write fails.
int writePacket(void* opaque, uint8_t* buffer, int size)
{
    const int fd = *static_cast<int*>(opaque);
    int written = 0;
    while (written < size) {
        const ssize_t count = ::write(fd, buffer + written, static_cast<size_t>(size - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        written += static_cast<int>(count);
    }
    return size;
}

int64_t seekTo(void* opaque, int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    // A question for the file's size, not a move: the size is the offset of the end, and the old
    // offset is put back because the next write must continue from there.
    if (whence & AVSEEK_SIZE) {
        const off_t here = ::lseek(fd, 0, SEEK_CUR);
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (here < 0 || end < 0 || ::lseek(fd, here, SEEK_SET) < 0)
            return AVERROR(errno);
        return end;
    }
    const off_t result = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return result < 0 ? AVERROR(errno) : result;
}

} // namespace AudioEncodingModule

// One file being written, from open to close or discard. Samples gather in `pending`, become
// frames in `encodePending`, and leave the encoder as packets in `drain`.
struct moravelle_m4a_writer
{
    // Also runs on a writer that open built only in part, so members may still be null. The I/O
    // context is ours, not the format context's, and its buffer is freed through `io->buffer`
    // because FFmpeg may have replaced the one first allocated.
    ~moravelle_m4a_writer()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_free_context(format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Takes every packet the encoder has ready into the file.
    bool drain()
    {
        for (;;) {
            const int result = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants more samples first, EOF that it has been flushed and
            // emptied; neither is a failure.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0)
                return false;
            // The encoder counts in samples, while the muxer may have chosen another time base for
            // the stream when the header was written.
            av_packet_rescale_ts(packet, codec->time_base, format->streams[0]->time_base);
            packet->stream_index = 0;
            if (av_interleaved_write_frame(format, packet) < 0)
                return false;
        }
    }

    bool encodePending()
    {
        if (pending.empty())
            return true;
        frame->nb_samples = static_cast<int>(pending.size());
        // The encoder may still hold the buffer sent last time; this gives the frame one of its
        // own before samples are copied in.
        if (av_frame_make_writable(frame) < 0)
            return false;
        std::copy(pending.begin(), pending.end(), reinterpret_cast<float*>(frame->data[0]));
        // Timestamps count samples: with frames of 1024 they run 0, 1024, 2048.
        frame->pts = framesSent;
        framesSent += frame->nb_samples;
        pending.clear();
        return avcodec_send_frame(codec, frame) >= 0 && drain();
    }

    // The I/O callbacks get this member's address, so the writer must not move in memory while
    // `io` exists.
    int fd = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<float> pending;
    int64_t framesSent = 0;
    bool failed = false;
};

extern "C" __attribute__((visibility("default"))) moravelle_m4a_writer* moravelle_m4a_open(int fd, int sampleRate,
                                                                                           int bitRate)
{
    if (fd < 0 || sampleRate <= 0 || bitRate <= 0)
        return nullptr;
    auto* writer = new moravelle_m4a_writer;
    writer->fd = fd;
    const auto fail = [writer] {
        delete writer;
        return nullptr;
    };

    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder)
        return fail();
    // "ipod" is the M4A flavour of the MP4 muxer; the name only tells it the extension, as the
    // bytes go to the descriptor.
    if (avformat_alloc_output_context2(&writer->format, nullptr, "ipod", "recording.m4a") < 0 || !writer->format)
        return fail();
    constexpr int bufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer)
        return fail();
    writer->io = avio_alloc_context(buffer, bufferSize, 1, &writer->fd, nullptr, AudioEncodingModule::writePacket,
                                    AudioEncodingModule::seekTo);
    if (!writer->io) {
        // Without a context nothing owns the buffer yet, so the writer's destructor would miss it.
        av_free(buffer);
        return fail();
    }
    writer->format->pb = writer->io;
    writer->format->flags |= AVFMT_FLAG_CUSTOM_IO;

    writer->codec = avcodec_alloc_context3(encoder);
    if (!writer->codec)
        return fail();
    writer->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    writer->codec->sample_rate = sampleRate;
    writer->codec->bit_rate = bitRate;
    writer->codec->time_base = AVRational { 1, sampleRate };
    av_channel_layout_default(&writer->codec->ch_layout, 1);
    // Has to be set before the encoder is opened: its configuration then goes into the codec
    // context's extradata, which the stream parameters copy below for the file's header.
    if (writer->format->oformat->flags & AVFMT_GLOBALHEADER)
        writer->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(writer->codec, encoder, nullptr) < 0)
        return fail();

    AVStream* stream = avformat_new_stream(writer->format, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, writer->codec) < 0)
        return fail();
    stream->time_base = writer->codec->time_base;
    if (avformat_write_header(writer->format, nullptr) < 0)
        return fail();

    writer->frame = av_frame_alloc();
    writer->packet = av_packet_alloc();
    if (!writer->frame || !writer->packet)
        return fail();
    writer->frame->format = AV_SAMPLE_FMT_FLTP;
    writer->frame->sample_rate = sampleRate;
    writer->frame->nb_samples = writer->codec->frame_size;
    if (av_channel_layout_copy(&writer->frame->ch_layout, &writer->codec->ch_layout) < 0
        || av_frame_get_buffer(writer->frame, 0) < 0)
        return fail();
    writer->pending.reserve(static_cast<size_t>(writer->codec->frame_size));
    return writer;
}

extern "C" __attribute__((visibility("default"))) int moravelle_m4a_write(moravelle_m4a_writer* writer,
                                                                          const float* samples, int64_t frames)
{
    if (!writer || writer->failed || frames < 0 || (frames > 0 && !samples))
        return -1;
    const auto frameSize = static_cast<size_t>(writer->codec->frame_size);
    for (int64_t i = 0; i < frames; ++i) {
        writer->pending.push_back(samples[i]);
        // With a frame size of 1024, a first call with 2500 samples encodes two frames and leaves
        // 452 pending for the next call or for close.
        if (writer->pending.size() == frameSize && !writer->encodePending()) {
            writer->failed = true;
            return -1;
        }
    }
    return 0;
}

extern "C" __attribute__((visibility("default"))) int moravelle_m4a_close(moravelle_m4a_writer* writer)
{
    if (!writer)
        return -1;
    bool complete = !writer->failed;
    if (complete && !writer->pending.empty()) {
        // Without a short last frame the encoder takes only whole ones: silence fills it up.
        if (!(writer->codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
            writer->pending.resize(static_cast<size_t>(writer->codec->frame_size), 0.0f);
        complete = writer->encodePending();
    }
    // A null frame tells the encoder that no more input comes, and the packets it held back are
    // drained before the trailer, which must come last.
    complete = complete && avcodec_send_frame(writer->codec, nullptr) >= 0 && writer->drain();
    complete = complete && av_write_trailer(writer->format) >= 0;
    if (complete) {
        // The trailer may still sit in the I/O buffer, and the flush returns nothing, so a failed
        // write shows only in `error`.
        avio_flush(writer->io);
        complete = writer->io->error >= 0;
    }
    // Freed on failure too: the caller must not use the pointer after close, whatever it returns.
    delete writer;
    return complete ? 0 : -1;
}

extern "C" __attribute__((visibility("default"))) void moravelle_m4a_discard(moravelle_m4a_writer* writer)
{
    delete writer;
}
