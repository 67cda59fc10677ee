// Entry points of a shared module, loaded on first use.
#include "services/audio/media/module/AudioDecodingModule.h"

#include "vault/files/AudioMemoryInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace audio_decoding {

// A declared rate past what any audio interface records makes the resampler build filters of
// gigabytes; such a stream counts as unreadable.
constexpr int highestSourceRate = 768000;
// The most frames one conversion hands on, so that a stream of a tiny declared rate cannot turn
// one frame into gigabytes of output.
constexpr int sliceFrames = 8192;

// A null pointer means the caller offers no way to cancel. Relaxed order is enough because the
// flag is the only thing read through it; no other data depends on seeing it set.
bool cancelledNow(const std::atomic_bool* cancelled)
{
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

// Damaged input is reported through the results, and the encoder's statistics are of no use to
// anyone: FFmpeg's own lines would only fill stderr. Once, when the module is loaded.
[[gnu::constructor]] void quietLogs()
{
    // The level is global to the loaded libavutil, so it also silences other code in the process
    // that shares that library.
    av_log_set_level(AV_LOG_QUIET);
}

// The best audio stream of bytes in memory, demuxed and decoded a frame at a time.
class Source
{
public:
    Source() = default;
    // Copying is off because the object owns raw FFmpeg pointers, and m_io keeps the address of
    // m_input, which would point into the wrong object after a copy.
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    // Works after a failed or partial open as well, since each free call accepts null. The demuxer
    // closes before the I/O context because it may still refer to it. The buffer is freed through
    // m_io, not through the pointer first allocated, because libavformat may have swapped it for
    // another; freeing the context alone would leave the buffer behind.
    ~Source()
    {
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }

    // Meant to be called once per object, and the other methods rely on its success. On failure it
    // simply returns, leaving what was already allocated for the destructor.
    bool open(const uint8_t* data, int64_t size)
    {
        if (!data || size <= 0)
            return false;
        m_input = { data, size, 0 };
        constexpr int bufferSize = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
        if (!buffer)
            return false;
        // The callbacks receive the address of m_input, so the read position lives in this object.
        // The zero marks the context as read-only.
        m_io = avio_alloc_context(buffer, bufferSize, 0, &m_input, AudioMemoryInput::read, nullptr,
                                  AudioMemoryInput::seek);
        if (!m_io) {
            // Until the context exists nothing else owns the buffer, so the destructor could not
            // free it.
            av_free(buffer);
            return false;
        }
        m_format = avformat_alloc_context();
        m_packet = av_packet_alloc();
        if (!m_format || !m_packet)
            return false;
        m_format->pb = m_io;
        // Tells libavformat that the I/O context belongs to the caller, so closing the input
        // leaves m_io for the destructor.
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // On failure the context is freed and the pointer cleared.
        if (avformat_open_input(&m_format, nullptr, nullptr, nullptr) < 0)
            return false;
        if (avformat_find_stream_info(m_format, nullptr) < 0)
            return false;
        const AVCodec* decoder = nullptr;
        // No particular stream is asked for. The call also yields a decoder for the stream it
        // picks, so a stream without one is not accepted.
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (m_stream < 0 || !decoder)
            return false;
        // Lets the demuxer drop packets of other streams, such as cover art or video, early. The
        // reading loops still compare the stream index.
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            if (static_cast<int>(i) != m_stream)
                m_format->streams[i]->discard = AVDISCARD_ALL;
        }
        const AVStream* stream = m_format->streams[m_stream];
        m_codec = avcodec_alloc_context3(decoder);
        if (!m_codec || avcodec_parameters_to_context(m_codec, stream->codecpar) < 0)
            return false;
        // The decoder needs the unit of packet timestamps to correct them, for instance when it
        // trims samples from the start of a frame.
        m_codec->pkt_timebase = stream->time_base;
        if (avcodec_open2(m_codec, decoder, nullptr) < 0)
            return false;
        return true;
    }

    // Valid only after a successful open: before that the format may be null and the index is -1.
    const AVStream* stream() const { return m_format->streams[m_stream]; }

    // Seconds, as the vault measures them: the container's duration, else the longest audio stream's.
    double duration() const
    {
        // The container's value counts in units of 1/AV_TIME_BASE, so 2500000 gives 2.5 seconds. A
        // stream's own duration counts in that stream's time base instead.
        double result = 0.0;
        if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0) {
            result = static_cast<double>(m_format->duration) / AV_TIME_BASE;
        } else {
            for (unsigned i = 0; i < m_format->nb_streams; ++i) {
                const AVStream* stream = m_format->streams[i];
                if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->duration != AV_NOPTS_VALUE
                    && stream->duration > 0)
                    result = std::max(result, static_cast<double>(stream->duration) * av_q2d(stream->time_base));
            }
        }
        // Zero stands for an unknown length; the Decoder then sets no upper limit on positions and
        // seeks.
        return std::isfinite(result) && result > 0.0 ? result : 0.0;
    }

    // The next decoded frame with samples; false at the end, after an error (which ends the
    // stream) and once `cancelled` is set. Each turn reads a packet or ends, so the loop is
    // bounded by the bytes.
    bool nextFrame(AVFrame* frame, const std::atomic_bool* cancelled = nullptr)
    {
        while (!m_ended) {
            if (cancelledNow(cancelled))
                return false;
            // The decoder is asked before another packet is read because one packet can yield
            // several frames, or none yet.
            const int received = avcodec_receive_frame(m_codec, frame);
            if (received == 0) {
                if (frame->nb_samples > 0 && validFrame(frame))
                    return true;
                // A frame of a rate or layout no one can play ends the stream; an empty one is passed over.
                m_ended = frame->nb_samples > 0;
                av_frame_unref(frame);
                continue;
            }
            // EAGAIN asks for more input, which is normal until the draining starts. After that
            // there is no more input to give, so any result without a frame is the end.
            if (received != AVERROR(EAGAIN) || m_draining) {
                m_ended = true;
                break;
            }
            // The end of the data and a read error are treated alike. The null packet switches the
            // decoder to draining, so frames it has held back still come out before the stream
            // ends.
            if (av_read_frame(m_format, m_packet) < 0) {
                m_draining = true;
                if (avcodec_send_packet(m_codec, nullptr) < 0)
                    m_ended = true;
                continue;
            }
            if (m_packet->stream_index != m_stream) {
                av_packet_unref(m_packet);
                continue;
            }
            const int sent = avcodec_send_packet(m_codec, m_packet);
            // The packet is released whether or not the decoder took it; the decoder keeps its own
            // reference to what it needs.
            av_packet_unref(m_packet);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                m_ended = true;
        }
        return false;
    }

    // The packets' own count of frames, without decoding: what the decoder makes of each (the
    // codec's fixed frame size, else the packet's duration, which an edit list may have cut where
    // the decoder does not) less the samples they tell the decoder to skip. -1 when a packet does
    // not tell its length.
    int64_t countFramesWithoutDecoding(const std::atomic_bool* cancelled)
    {
        // This reads the demuxer through to its end, so the same Source cannot go on to decode
        // without a seek. The peak scan opens a fresh one for that reason.
        const AVStream* stream = this->stream();
        const int rate = m_codec->sample_rate;
        if (rate <= 0)
            return -1;
        int64_t frames = 0;
        while (av_read_frame(m_format, m_packet) >= 0) {
            if (cancelledNow(cancelled)) {
                av_packet_unref(m_packet);
                return -1;
            }
            if (m_packet->stream_index != m_stream) {
                av_packet_unref(m_packet);
                continue;
            }
            if (m_packet->duration <= 0) {
                av_packet_unref(m_packet);
                return -1;
            }
            // A fixed frame size wins over the duration. Otherwise the duration is converted to
            // frames: 20 units of 1/1000 s at 48000 Hz make 960 frames.
            int64_t length = stream->codecpar->frame_size > 0
                ? stream->codecpar->frame_size
                : av_rescale_q(m_packet->duration, stream->time_base, AVRational { 1, rate });
            // The side data starts with two little-endian 32-bit counts: samples to drop at the
            // start of the packet's output and at its end. With a length of 1024 and counts of
            // 1000 and 0, 24 frames remain.
            size_t sideSize = 0;
            if (const uint8_t* skip = av_packet_get_side_data(m_packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
                skip && sideSize >= 8)
                length -= int64_t(AV_RL32(skip)) + int64_t(AV_RL32(skip + 4));
            av_packet_unref(m_packet);
            // A packet whose samples are all skipped adds nothing, and must not take away from
            // what other packets gave.
            frames += std::max<int64_t>(length, 0);
            if (frames < 0 || frames > std::numeric_limits<int64_t>::max() / 2)
                return -1;
        }
        return frames;
    }

    // Continues from `seconds` of the stream; false when the demuxer cannot move there.
    bool seek(double seconds)
    {
        const AVStream* stream = this->stream();
        if (stream->time_base.num <= 0 || stream->time_base.den <= 0)
            return false;
        // Just below the int64_t limit of about 9.22e18, since converting a double outside that
        // range is undefined. In ordinary use, 2.5 seconds with a time base of 1/1000 becomes
        // 2500.
        constexpr double farthest = 9.0e18;
        int64_t target
            = static_cast<int64_t>(std::clamp(std::floor(seconds / av_q2d(stream->time_base)), 0.0, farthest));
        // Stream timestamps need not begin at zero, while callers count seconds from the start of
        // the audio. startOf takes the same offset off again.
        if (stream->start_time != AV_NOPTS_VALUE)
            target += stream->start_time;
        // The first attempt asks for a position at or before the target. If the demuxer refuses,
        // the second accepts any position it can reach, which may lie after the target.
        if (av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD) < 0
            && avformat_seek_file(m_format, m_stream, INT64_MIN, target, INT64_MAX, 0) < 0)
            return false;
        // Frames from the old position must go, and a decoder that was already draining takes
        // packets again only after a flush. The two flags follow, so a seek revives a stream that
        // had ended.
        avcodec_flush_buffers(m_codec);
        m_draining = false;
        m_ended = false;
        return true;
    }

    // Seconds of the stream where `frame` starts; NaN when it carries no time.
    double startOf(const AVFrame* frame) const
    {
        const AVStream* stream = this->stream();
        if (frame->best_effort_timestamp == AV_NOPTS_VALUE)
            return std::nan("");
        // The best-effort timestamp is the decoder's estimate when the packet's own times are
        // missing or unreliable.
        int64_t time = frame->best_effort_timestamp;
        if (stream->start_time != AV_NOPTS_VALUE)
            time -= stream->start_time;
        return static_cast<double>(time) * av_q2d(stream->time_base);
    }

private:
    // Checks the values of each frame, not those of the header, because they can change
    // mid-stream. Callers of nextFrame can then rely on a usable rate and on at least one channel.
    static bool validFrame(const AVFrame* frame)
    {
        return frame->sample_rate > 0 && frame->sample_rate <= highestSourceRate && frame->ch_layout.nb_channels > 0;
    }

    AudioMemoryInput::Bytes m_input;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    int m_stream = -1;
    // Set once the null packet has been sent, so no more packets are read until a seek clears it.
    bool m_draining = false;
    bool m_ended = false;
};

// The loudest sample of channel 0 among frames [from, to) of a decoded frame, as a float within 0
// and 1; samples that are no number do not count.
double peakOfChannelZero(const AVFrame* frame, int from, int to)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    // Interleaved samples take turns by channel, so channel 0 of frame 3 in a stereo frame sits at
    // index 6. Planar data keeps channel 0 in a plane of its own, at index 3.
    const size_t stride = av_sample_fmt_is_planar(format) ? 1 : size_t(frame->ch_layout.nb_channels);
    const uint8_t* data = frame->extended_data[0];
    // Integer formats are compared as integers and scaled once at the end. A NaN is skipped
    // because every comparison with it is false.
    const auto loudest = [&](auto pointer, auto magnitude) {
        decltype(magnitude(pointer[0])) peak = 0;
        for (size_t i = size_t(from); i < size_t(to); ++i) {
            const auto value = magnitude(pointer[i * stride]);
            if (value > peak)
                peak = value;
        }
        return double(peak);
    };
    double peak = 0.0;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned bytes have silence at 128, not 0: a byte of 0 gives 128 / 128 = 1.0, and 255
        // gives 127 / 128.
        peak = loudest(data, [](uint8_t v) { return std::abs(int(v) - 128); }) / 128.0;
        break;
    case AV_SAMPLE_FMT_S16:
        peak = loudest(reinterpret_cast<const int16_t*>(data), [](int16_t v) { return std::abs(int(v)); }) / 32768.0;
        break;
    case AV_SAMPLE_FMT_S32:
        // Widened first, because the magnitude of the lowest 32-bit value does not fit in 32 bits.
        peak = loudest(reinterpret_cast<const int32_t*>(data), [](int32_t v) { return std::abs(int64_t(v)); })
            / 2147483648.0;
        break;
    case AV_SAMPLE_FMT_S64:
        peak = loudest(reinterpret_cast<const int64_t*>(data), [](int64_t v) { return std::fabs(double(v)); })
            / 9223372036854775808.0;
        break;
    case AV_SAMPLE_FMT_FLT:
        peak = loudest(reinterpret_cast<const float*>(data), [](float v) { return std::fabs(v); });
        break;
    case AV_SAMPLE_FMT_DBL:
        peak = loudest(reinterpret_cast<const double*>(data), [](double v) { return std::fabs(v); });
        break;
    default:
        break;
    }
    // Float samples may exceed full scale, and infinity passes the comparison above, so both are
    // held to 1.
    return std::min(peak, 1.0);
}

// Decodes into interleaved floats at the asked rate and channel count, through atempo when the
// tempo is not 1.
class Decoder
{
public:
    // Failed allocations are not reported here; open checks both frames before it does anything
    // else.
    Decoder(int rate, int channels)
        : m_rate(rate)
    {
        av_channel_layout_default(&m_layout, channels);
        m_frame = av_frame_alloc();
        m_filtered = av_frame_alloc();
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder()
    {
        freeGraph();
        swr_free(&m_resampler);
        av_channel_layout_uninit(&m_resamplerLayout);
        av_channel_layout_uninit(&m_layout);
        av_frame_free(&m_frame);
        av_frame_free(&m_filtered);
    }

    bool open(const uint8_t* data, int64_t size)
    {
        if (!m_frame || !m_filtered || !m_source.open(data, size))
            return false;
        m_duration = m_source.duration();
        return true;
    }

    double duration() const { return m_duration; }

    // Counts seconds of the source, not of the output. After a seek to 10 s, reading 48000 frames
    // at 48000 Hz with tempo 2 gives 10 + 48000 * 2 / 48000 = 12 s. A known duration caps the
    // result.
    double position() const
    {
        const double position = std::max(0.0, m_base + m_consumed);
        return m_duration > 0.0 ? std::min(position, m_duration) : position;
    }

    // Fills the buffer from m_pending and calls refill whenever that runs dry. `samples` must hold
    // `frames` times the channel count. Fewer frames than asked for means that refill had no more
    // to give.
    int64_t read(float* samples, int64_t frames)
    {
        const int channels = m_layout.nb_channels;
        int64_t filled = 0;
        while (filled < frames) {
            const size_t available = (m_pending.size() - m_pendingOffset) / size_t(channels);
            if (available > 0) {
                const auto count = static_cast<size_t>(std::min<int64_t>(frames - filled, int64_t(available)));
                std::memcpy(samples + filled * channels, m_pending.data() + m_pendingOffset,
                            count * size_t(channels) * sizeof(float));
                m_pendingOffset += count * size_t(channels);
                filled += int64_t(count);
                // The factor belongs to the batch now in m_pending, so a tempo set meanwhile does
                // not change the time counted for output made earlier.
                m_consumed += double(count) * m_pendingSeconds;
                continue;
            }
            if (!refill())
                break;
        }
        return filled;
    }

    bool seek(double seconds)
    {
        if (!std::isfinite(seconds))
            seconds = 0.0;
        seconds = std::max(0.0, seconds);
        if (m_duration > 0.0)
            seconds = std::min(seconds, m_duration);
        // The source moves first, so if it cannot, the pending output, position and filters here
        // stay as they were.
        if (!m_source.seek(seconds))
            return false;
        av_frame_unref(m_frame);
        m_frameOffset = 0;
        // Both the resampler and the graph hold samples from the old position, which would
        // otherwise be heard after the jump. They are built again when next needed.
        swr_free(&m_resampler);
        freeGraph();
        m_pending.clear();
        m_pendingOffset = 0;
        m_sourceEnded = false;
        m_resamplerFlushed = false;
        // The position reads as the target at once, though the demuxer may land earlier;
        // m_skipUntil makes the audio agree by dropping what comes before.
        m_base = seconds;
        m_consumed = 0.0;
        m_skipUntil = seconds;
        return true;
    }

    // Only stores the value, within 0.5 to 2; a value that is not finite is ignored. The next
    // refill acts on it, so output already pending plays at the old tempo.
    void setTempo(double tempo)
    {
        if (std::isfinite(tempo))
            m_tempo = std::clamp(tempo, 0.5, 2.0);
    }

private:
    // Puts the next stretch of output into m_pending; false at the end.
    bool refill()
    {
        m_pending.clear();
        m_pendingOffset = 0;
        // A return to tempo 1 also passes here: the old graph is drained and freed, and none is
        // built in its place.
        if (m_graph && m_graphTempo != m_tempo) {
            // What the old tempo still holds is played at that tempo before the new one starts.
            if (av_buffersrc_add_frame(m_graphInput, nullptr) >= 0)
                drainGraph();
            freeGraph();
            if (!m_pending.empty())
                return true;
        }
        // At tempo 1 the samples skip the filter altogether. Once the source has ended nothing is
        // left to stretch, so no graph is built then either.
        if (!m_graph && m_tempo != 1.0 && !m_sourceEnded && !makeGraph(m_tempo))
            return false;
        // Each turn converts a slice or ends the stream, so the loop is bounded by the source.
        for (;;) {
            // The sink is asked before more input is converted, since one push can produce several
            // frames. EAGAIN means it needs input; any other error, including the end after a
            // flush, finishes the graph.
            if (m_graph) {
                const int got = av_buffersink_get_frame(m_graphOutput, m_filtered);
                if (got >= 0) {
                    takeFiltered();
                    if (!m_pending.empty())
                        return true;
                    continue;
                }
                if (got != AVERROR(EAGAIN)) {
                    freeGraph();
                    return false;
                }
            }
            std::vector<float> converted;
            // An empty result with `more` true is normal: the resampler may take in a slice before
            // it gives anything out.
            const bool more = convertNext(converted);
            if (!more && m_graph) {
                if (m_graphFlushed) {
                    freeGraph();
                    return false;
                }
                // The resampler's tail goes in first, then the null frame that marks the end. The
                // loop carries on so the sink can hand out what atempo still holds; the flag keeps
                // the end from being sent twice.
                m_graphFlushed = true;
                if ((!converted.empty() && !pushToGraph(converted))
                    || av_buffersrc_add_frame(m_graphInput, nullptr) < 0) {
                    freeGraph();
                    return false;
                }
                continue;
            }
            if (m_graph) {
                if (!pushToGraph(converted)) {
                    freeGraph();
                    return false;
                }
                continue;
            }
            // Checked before `more`, so the resampler's last samples are still delivered; the
            // following call then reports the end.
            if (!converted.empty()) {
                m_pending = std::move(converted);
                m_pendingSeconds = 1.0 / m_rate;
                return true;
            }
            if (!more)
                return false;
        }
    }

    // The next slice of the source converted to the output format; false once the source and the
    // resampler are done (`out` may then still hold the resampler's last samples).
    bool convertNext(std::vector<float>& out)
    {
        const int channels = m_layout.nb_channels;
        // An empty frame has no samples, so the first call and the first after a seek enter here
        // directly. The loop turns again when a whole frame lies before the seek target.
        while (m_frameOffset >= m_frame->nb_samples) {
            av_frame_unref(m_frame);
            m_frameOffset = 0;
            if (m_sourceEnded || !m_source.nextFrame(m_frame)) {
                m_sourceEnded = true;
                if (m_resampler && !m_resamplerFlushed) {
                    m_resamplerFlushed = true;
                    // The resampler delays samples for its filter; a null input makes it give them
                    // up. The room is an upper bound, so the vector is cut to what was really
                    // made.
                    const int room = swr_get_out_samples(m_resampler, 0);
                    if (room > 0) {
                        out.resize(size_t(room) * size_t(channels));
                        auto* target = reinterpret_cast<uint8_t*>(out.data());
                        const int made = swr_convert(m_resampler, &target, room, nullptr, 0);
                        out.resize(size_t(std::max(made, 0)) * size_t(channels));
                    }
                }
                return false;
            }
            skipBeforeSeekTarget();
        }
        if (!prepareResampler())
            return endSource();
        // Sized so that the output is about sliceFrames: from 96000 to 48000 Hz it takes up to
        // 16384 frames. From 8 Hz to 48000 Hz the quotient is 1, and that one frame becomes about
        // 6000. The lower bound of 1 guarantees progress, and the 64-bit product avoids overflow
        // at high rates.
        const int in = static_cast<int>(std::clamp<int64_t>(int64_t(sliceFrames) * m_frame->sample_rate / m_rate, 1,
                                                            m_frame->nb_samples - m_frameOffset));
        // An upper bound that also counts what the resampler already holds, so it can exceed the
        // slice's own share.
        const int room = swr_get_out_samples(m_resampler, in);
        if (room < 0)
            return endSource();
        const auto format = static_cast<AVSampleFormat>(m_frame->format);
        const int sampleBytes = av_get_bytes_per_sample(format);
        const bool planar = av_sample_fmt_is_planar(format);
        const int sourceChannels = m_frame->ch_layout.nb_channels;
        std::vector<const uint8_t*> planes(planar ? size_t(sourceChannels) : 1);
        // Moves each plane to the first unused frame. At offset 100 with 16-bit stereo,
        // interleaved data starts 400 bytes in, while each planar channel starts 200 bytes in.
        for (size_t i = 0; i < planes.size(); ++i)
            planes[i] = m_frame->extended_data[i]
                + size_t(m_frameOffset) * size_t(sampleBytes) * size_t(planar ? 1 : sourceChannels);
        out.resize(size_t(room) * size_t(channels));
        auto* target = reinterpret_cast<uint8_t*>(out.data());
        const int made = swr_convert(m_resampler, &target, room, planes.data(), in);
        if (made < 0)
            return endSource();
        out.resize(size_t(made) * size_t(channels));
        // Advances only after a successful conversion; the rest of the frame waits for the next
        // call.
        m_frameOffset += in;
        // Float formats carry whatever bits the file holds; what is no number is heard as silence.
        const AVSampleFormat packed = av_get_packed_sample_fmt(format);
        if (packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL)
            std::replace_if(
                out.begin(), out.end(), [](float value) { return !std::isfinite(value); }, 0.0f);
        return true;
    }

    // Gives up on the source after a conversion failure. Marking the resampler as flushed keeps a
    // broken one from being asked for its tail. It returns false so that convertNext can end with
    // it directly.
    bool endSource()
    {
        av_frame_unref(m_frame);
        m_frameOffset = 0;
        m_sourceEnded = true;
        m_resamplerFlushed = true;
        return false;
    }

    // After a seek the demuxer lands on a packet at or before the target; what comes before the
    // target is not heard.
    void skipBeforeSeekTarget()
    {
        if (m_skipUntil <= 0.0)
            return;
        const double start = m_source.startOf(m_frame);
        // Without a timestamp the frame cannot be placed, so it is played whole and the skipping
        // stops.
        if (std::isnan(start)) {
            m_skipUntil = 0.0;
            return;
        }
        // With the target at 10.0 s and a frame starting at 9.99 s, 480 frames are dropped at
        // 48000 Hz. A result past the frame's end drops all of it and keeps the target for the
        // next frame.
        const double skip = (m_skipUntil - start) * m_frame->sample_rate;
        if (skip >= m_frame->nb_samples) {
            m_frameOffset = m_frame->nb_samples;
            return;
        }
        // A negative value means the demuxer landed after the target, so nothing is dropped.
        // Rounding can reach the frame's full length; the loop in convertNext then fetches the
        // next one.
        m_frameOffset = std::max(0, static_cast<int>(std::lround(skip)));
        m_skipUntil = 0.0;
    }

    bool prepareResampler()
    {
        AVChannelLayout layout {};
        // A stream may give only a channel count. The usual layout for that count is assumed, so
        // that the resampler knows which speakers to mix.
        if (m_frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, m_frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&layout, &m_frame->ch_layout) < 0)
            return false;
        // The same resampler serves as long as the input format stays equal, which keeps its
        // filter history across frames. A change of rate, sample format or layout builds a new
        // one.
        if (m_resampler && m_resamplerRate == m_frame->sample_rate && m_resamplerFormat == m_frame->format
            && av_channel_layout_compare(&m_resamplerLayout, &layout) == 0) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        swr_free(&m_resampler);
        av_channel_layout_uninit(&m_resamplerLayout);
        // The member takes over the layout and whatever it owns, so the local copy must not be
        // released.
        m_resamplerLayout = layout;
        m_resamplerRate = m_frame->sample_rate;
        m_resamplerFormat = m_frame->format;
        m_resamplerFlushed = false;
        // The mono matrix has to be set between allocation and swr_init. On failure the pointer
        // goes back to null, so a half-built resampler is never taken for a usable one.
        if (swr_alloc_set_opts2(&m_resampler, &m_layout, AV_SAMPLE_FMT_FLT, m_rate, &m_resamplerLayout,
                                static_cast<AVSampleFormat>(m_frame->format), m_frame->sample_rate, 0, nullptr)
                < 0
            || (m_resamplerLayout.nb_channels == 1 && !monoOnEverySpeaker()) || swr_init(m_resampler) < 0) {
            swr_free(&m_resampler);
            return false;
        }
        return true;
    }

    // A mono recording plays at its own level on every speaker; the resampler would put it 3 dB down.
    bool monoOnEverySpeaker()
    {
        // One weight per output channel for the single input channel; the last argument is the
        // distance between rows.
        const std::vector<double> matrix(size_t(m_layout.nb_channels), 1.0);
        return swr_set_matrix(m_resampler, matrix.data(), 1) >= 0;
    }

    // Builds abuffer, atempo and abuffersink in a line. A failure at any step frees the whole
    // graph, so m_graph is non-null afterwards only when it is ready for use.
    bool makeGraph(double tempo)
    {
        m_graph = avfilter_graph_alloc();
        if (!m_graph)
            return false;
        char layout[64] = {};
        av_channel_layout_describe(&m_layout, layout, sizeof layout);
        char arguments[160];
        // With a time base of one over the rate, a timestamp is simply a count of frames, which is
        // how pushToGraph numbers them.
        std::snprintf(arguments, sizeof arguments, "sample_rate=%d:sample_fmt=flt:channel_layout=%s:time_base=1/%d",
                      m_rate, layout, m_rate);
        char tempoArguments[32];
        std::snprintf(tempoArguments, sizeof tempoArguments, "tempo=%.6f", tempo);
        AVFilterContext* tempoFilter = nullptr;
        // The sink is limited to interleaved floats because takeFiltered copies its data straight
        // into m_pending.
        const AVSampleFormat formats[] = { AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE };
        if (avfilter_graph_create_filter(&m_graphInput, avfilter_get_by_name("abuffer"), "in", arguments, nullptr,
                                         m_graph)
                < 0
            || avfilter_graph_create_filter(&tempoFilter, avfilter_get_by_name("atempo"), "tempo", tempoArguments,
                                            nullptr, m_graph)
                < 0
            || avfilter_graph_create_filter(&m_graphOutput, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                            nullptr, m_graph)
                < 0
            || av_opt_set_int_list(m_graphOutput, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN)
                < 0
            || avfilter_link(m_graphInput, 0, tempoFilter, 0) < 0 || avfilter_link(tempoFilter, 0, m_graphOutput, 0) < 0
            || avfilter_graph_config(m_graph, nullptr) < 0) {
            freeGraph();
            return false;
        }
        m_graphTempo = tempo;
        m_graphFlushed = false;
        return true;
    }

    bool pushToGraph(const std::vector<float>& samples)
    {
        const int channels = m_layout.nb_channels;
        const int frames = static_cast<int>(samples.size() / size_t(channels));
        if (frames == 0)
            return true;
        AVFrame* frame = av_frame_alloc();
        if (!frame)
            return false;
        frame->format = AV_SAMPLE_FMT_FLT;
        frame->sample_rate = m_rate;
        frame->nb_samples = frames;
        frame->pts = m_graphPts;
        m_graphPts += frames;
        // The buffer is allocated last because its size follows from the format, layout and sample
        // count set before it.
        bool pushed = av_channel_layout_copy(&frame->ch_layout, &m_layout) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
        if (pushed) {
            std::memcpy(frame->data[0], samples.data(), samples.size() * sizeof(float));
            pushed = av_buffersrc_add_frame(m_graphInput, frame) >= 0;
        }
        // The filter takes over the data on success, but the frame structure stays ours and is
        // freed either way.
        av_frame_free(&frame);
        return pushed;
    }

    void drainGraph()
    {
        while (av_buffersink_get_frame(m_graphOutput, m_filtered) >= 0)
            takeFiltered();
    }

    // Appends instead of replacing, because drainGraph may collect several frames in a row. Each
    // output frame stands for as many source frames as the tempo says: at tempo 1.5, 48000 of them
    // cover 1.5 seconds.
    void takeFiltered()
    {
        const size_t count = size_t(m_filtered->nb_samples) * size_t(m_layout.nb_channels);
        const auto* samples = reinterpret_cast<const float*>(m_filtered->data[0]);
        if (m_filtered->format == AV_SAMPLE_FMT_FLT && samples)
            m_pending.insert(m_pending.end(), samples, samples + count);
        av_frame_unref(m_filtered);
        m_pendingSeconds = m_graphTempo / m_rate;
    }

    void freeGraph()
    {
        // The graph owns its filters, so the two filter pointers are only cleared. The call also
        // sets m_graph to null, which refill reads as no graph.
        avfilter_graph_free(&m_graph);
        m_graphInput = nullptr;
        m_graphOutput = nullptr;
    }

    Source m_source;
    int m_rate;
    AVChannelLayout m_layout {};
    double m_duration = 0.0;
    double m_tempo = 1.0;

    AVFrame* m_frame = nullptr;
    int m_frameOffset = 0;
    bool m_sourceEnded = false;
    // The seek target in seconds while frames before it are still being dropped; 0 when there is
    // nothing to skip.
    double m_skipUntil = 0.0;

    SwrContext* m_resampler = nullptr;
    AVChannelLayout m_resamplerLayout {};
    int m_resamplerRate = 0;
    int m_resamplerFormat = -1;
    bool m_resamplerFlushed = false;

    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_graphInput = nullptr;
    AVFilterContext* m_graphOutput = nullptr;
    AVFrame* m_filtered = nullptr;
    double m_graphTempo = 1.0;
    bool m_graphFlushed = false;
    // Runs on across graphs and seeks, so timestamps never step back.
    int64_t m_graphPts = 0;

    // Output waiting to be read, and the seconds of the source behind each of its frames.
    std::vector<float> m_pending;
    // Counts single floats, not frames, and so moves in multiples of the channel count.
    size_t m_pendingOffset = 0;
    double m_pendingSeconds = 0.0;
    double m_base = 0.0;
    double m_consumed = 0.0;
};

// Peaks of channel 0 over `count` stretches of `step` frames, and how many frames were decoded.
int64_t scanPeaks(const uint8_t* data, int64_t size, int64_t step, double* peaks, int count,
                  const std::atomic_bool* cancelled)
{
    // Cleared before anything can fail, so no values of an earlier pass remain.
    std::fill(peaks, peaks + count, 0.0);
    Source source;
    if (!source.open(data, size))
        return 0;
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return 0;
    // With a count of 0 this is 0, and the scan only counts frames without touching `peaks`.
    const int64_t covered = step * count;
    int64_t index = 0;
    while (source.nextFrame(frame, cancelled)) {
        // The frame in pieces that each lie within one bar.
        int at = 0;
        while (at < frame->nb_samples && index < covered) {
            // With a step of 1000 and a frame of 1024 starting at index 500, the first piece takes
            // 500 frames into bar 0 and the second takes 524 into bar 1.
            const int64_t bar = index / step;
            const int take = static_cast<int>(std::min<int64_t>(frame->nb_samples - at, (bar + 1) * step - index));
            peaks[bar] = std::max(peaks[bar], peakOfChannelZero(frame, at, at + take));
            at += take;
            index += take;
        }
        // Frames past the last bar are not measured but still counted, so the result is the true
        // total that the caller compares with its estimate.
        index += frame->nb_samples - at;
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    // A cancelled scan returns -1, which sets it apart from 0 for data without any decoded frame.
    return cancelledNow(cancelled) ? -1 : index;
}

} // namespace audio_decoding

using namespace audio_decoding;

struct MoravelleAudioDecoder
{
    MoravelleAudioDecoder(int rate, int channels)
        : decoder(rate, channels)
    {
    }
    Decoder decoder;
};

// The caller owns the result and gives it back through moravelle_audio_decoder_free. Null means an
// argument out of range or bytes that cannot be opened. The limits keep the output rate to the
// same ceiling as source rates, and the channels to 8.
extern "C" __attribute__((visibility("default"))) MoravelleAudioDecoder*
moravelle_audio_decoder_open(const unsigned char* data, int64_t size, int sampleRate, int channels)
{
    if (sampleRate <= 0 || sampleRate > highestSourceRate || channels <= 0 || channels > 8)
        return nullptr;
    auto* decoder = new MoravelleAudioDecoder(sampleRate, channels);
    if (!decoder->decoder.open(data, size)) {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

// Deletes in the module that allocated, so both sides use the same allocator. Null is accepted.
extern "C" __attribute__((visibility("default"))) void moravelle_audio_decoder_free(MoravelleAudioDecoder* decoder)
{
    delete decoder;
}

extern "C" __attribute__((visibility("default"))) double
moravelle_audio_decoder_duration(const MoravelleAudioDecoder* decoder)
{
    // There is no null check here or in the calls below, so they need a decoder that opened
    // successfully.
    return decoder->decoder.duration();
}

extern "C" __attribute__((visibility("default"))) double
moravelle_audio_decoder_position(const MoravelleAudioDecoder* decoder)
{
    return decoder->decoder.position();
}

extern "C" __attribute__((visibility("default"))) int64_t moravelle_audio_decoder_read(MoravelleAudioDecoder* decoder,
                                                                                       float* samples, int64_t frames)
{
    return frames > 0 ? decoder->decoder.read(samples, frames) : 0;
}

extern "C" __attribute__((visibility("default"))) int moravelle_audio_decoder_seek(MoravelleAudioDecoder* decoder,
                                                                                   double seconds)
{
    return decoder->decoder.seek(seconds) ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) void moravelle_audio_decoder_set_tempo(MoravelleAudioDecoder* decoder,
                                                                                         double tempo)
{
    decoder->decoder.setTempo(tempo);
}

// Writes raw peaks between 0 and 1 without scaling them to the loudest. It returns the number of
// decoded frames, 0 for unusable arguments or bytes, and -1 once cancelled.
extern "C" __attribute__((visibility("default"))) int64_t
moravelle_audio_waveform_peaks(const unsigned char* data, int64_t size, double* peaks, int count,
                               const std::atomic_bool* cancelled)
{
    if (!data || size <= 0 || !peaks || count <= 0)
        return 0;
    // The first pass counts the frames from the packets alone where they tell their length; the
    // second decodes, and where its count differs, a third decodes again with the true count.
    int64_t frames = -1;
    {
        Source source;
        if (!source.open(data, size))
            return 0;
        frames = source.countFramesWithoutDecoding(cancelled);
    }
    // The count gives -1 both when cancelled and when a packet has no length, so the flag is read
    // again to tell the two apart.
    if (cancelledNow(cancelled))
        return -1;
    if (frames < 0) {
        // Decodes everything just to count it: zero bars are passed, so the step has no effect on
        // the result.
        frames = scanPeaks(data, size, std::numeric_limits<int64_t>::max() / count, peaks, 0, cancelled);
        if (frames <= 0)
            return frames;
    }
    // The step is at least 1, so fewer frames than bars leaves the later bars at 0. The division
    // rounds down: 1003 frames in 10 bars give a step of 100, and the last 3 frames fall outside
    // the bars.
    const auto stepFor = [count](int64_t total) { return std::max<int64_t>(total / count, 1); };
    const int64_t decoded = scanPeaks(data, size, stepFor(frames), peaks, count, cancelled);
    // Only a different step matters, not a different count. With 100 bars, 48000 and 48050 frames
    // both give 480 and the peaks stand; 48100 gives 481 and needs another pass.
    if (decoded <= 0 || stepFor(decoded) == stepFor(frames))
        return decoded;
    return scanPeaks(data, size, stepFor(decoded), peaks, count, cancelled);
}
