// The waveform and the duration of a 60-minute recording as the recorder writes it (AAC in M4A,
// mono, 44.1 kHz, 96 kbit/s, a speech-like signal made once at the start), through our code, beside
// a plain FFmpeg decode of the same bytes in memory. Every measurement runs in a process of its own
// forked from this one, which reports its time and its peak resident memory above what it held when
// it started (the recording's bytes included there); the sides take turns.
//
//   moravelle_bench_audio_waveform [ROUNDS]      (3 when not given)
//
// Goals: the waveform within 1.5x of the plain decode, and under 50 MB of peak memory.
#include "IsolatedBench.h"
#include "services/audio/media/AudioWaveform.h"
#include "support/EncodedAudio.h"
#include "vault/files/AudioDuration.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int rate = 44100;
constexpr double minutes = 60;

// Syllables of a voice between 100 and 220 Hz with a few harmonics, in words and pauses.
EncodedAudio::Signal speechLike()
{
    struct Syllable
    {
        qint64 start;
        qint64 length;
        double pitch;
        double loudness;
    };
    auto syllables = std::make_shared<std::vector<Syllable>>();
    std::mt19937 random(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (qint64 at = 0; at < qint64(minutes * 60 * rate);) {
        const auto length = qint64((0.12 + 0.2 * unit(random)) * rate);
        syllables->push_back({ at, length, 100 + 120 * unit(random), 0.2 + 0.6 * unit(random) });
        at += length + qint64((unit(random) < 0.2 ? 0.4 + 0.8 * unit(random) : 0.03 * unit(random)) * rate);
    }
    auto next = std::make_shared<size_t>(0);
    return [syllables, next](int, qint64 frame) {
        while (*next < syllables->size() && (*syllables)[*next].start + (*syllables)[*next].length <= frame)
            ++*next;
        if (*next >= syllables->size() || frame < (*syllables)[*next].start)
            return 0.0;
        const Syllable& s = (*syllables)[*next];
        const double t = double(frame - s.start) / rate;
        const double envelope = std::sin(M_PI * double(frame - s.start) / double(s.length));
        double value = 0;
        for (int harmonic = 1; harmonic <= 4; ++harmonic)
            value += std::sin(2 * M_PI * s.pitch * harmonic * t) / harmonic;
        return 0.5 * s.loudness * envelope * value;
    };
}

struct MemoryInput
{
    const QByteArray* bytes;
    qint64 position = 0;
};

int readInput(void* opaque, uint8_t* buffer, int size)
{
    auto* input = static_cast<MemoryInput*>(opaque);
    const qint64 left = input->bytes->size() - input->position;
    if (left <= 0)
        return AVERROR_EOF;
    const int count = int(std::min<qint64>(left, size));
    std::memcpy(buffer, input->bytes->constData() + input->position, size_t(count));
    input->position += count;
    return count;
}

int64_t seekInput(void* opaque, int64_t offset, int whence)
{
    auto* input = static_cast<MemoryInput*>(opaque);
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE)
        return input->bytes->size();
    const qint64 base = whence == SEEK_CUR ? input->position : whence == SEEK_END ? input->bytes->size() : 0;
    input->position = base + offset;
    return input->position;
}

// The reference: every frame of the bytes decoded by libavcodec, nothing converted or kept.
qint64 plainDecode(const QByteArray& bytes)
{
    MemoryInput input { &bytes };
    auto* buffer = static_cast<uint8_t*>(av_malloc(65536));
    AVIOContext* io = avio_alloc_context(buffer, 65536, 0, &input, readInput, nullptr, seekInput);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    qint64 frames = 0;
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) == 0
        && avformat_find_stream_info(format, nullptr) >= 0) {
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const auto receive = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                frames += frame->nb_samples;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream)
                avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            receive();
        }
        avcodec_send_packet(context, nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    avformat_close_input(&format);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return frames;
}

struct Measure
{
    double milliseconds = 0;
    double peakMiB = 0;
};

// Runs `work` in a child process; its time and its peak memory above what it held at the start.
Measure inChild(const std::function<void()>& work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const double start = residentMiB("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        work();
        const Measure measure { double(clock.nsecsElapsed()) / 1e6, residentMiB("VmHWM:") - start };
        const ssize_t written = write(channel[1], &measure, sizeof measure);
        _exit(written == sizeof measure ? 0 : 1);
    }
    close(channel[1]);
    Measure measure;
    if (read(channel[0], &measure, sizeof measure) != sizeof measure)
        std::fprintf(stderr, "a measurement failed\n");
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return measure;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    std::printf("Encoding %.0f minutes of speech-like audio (AAC, mono, 44.1 kHz, 96 kbit/s)...\n", minutes);
    std::fflush(stdout);
    const QByteArray recording
        = EncodedAudio::encode(EncodedAudio::Container::M4a, speechLike(), qint64(minutes * 60 * rate), rate, 1);
    std::printf("%.1f MB\n", recording.size() / 1e6);
    // Loaded before the first fork, as in the application after its first waveform.
    AudioDuration::measure(recording);
    AudioWaveform::samples(recording.left(4096), 1);

    std::vector<double> plain, waveform, duration, plainPeak, waveformPeak, durationPeak;
    for (int round = 0; round < rounds; ++round) {
        Measure m = inChild([&] { plainDecode(recording); });
        plain.push_back(m.milliseconds);
        plainPeak.push_back(m.peakMiB);
        m = inChild([&] {
            if (AudioWaveform::samples(recording, 90).size() != 90)
                std::fprintf(stderr, "no waveform\n");
        });
        waveform.push_back(m.milliseconds);
        waveformPeak.push_back(m.peakMiB);
        m = inChild([&] {
            if (AudioDuration::measure(recording) < minutes * 60 - 1)
                std::fprintf(stderr, "a wrong duration\n");
        });
        duration.push_back(m.milliseconds);
        durationPeak.push_back(m.peakMiB);
        std::printf("round %d: plain decode %.0f ms (%.1f MiB), waveform %.0f ms (%.1f MiB), duration %.1f ms "
                    "(%.1f MiB)\n",
                    round + 1, plain.back(), plainPeak.back(), waveform.back(), waveformPeak.back(), duration.back(),
                    durationPeak.back());
        std::fflush(stdout);
    }
    const double ratio = median(waveform) / median(plain);
    const double peak = *std::max_element(waveformPeak.begin(), waveformPeak.end());
    std::printf("\nmedians: plain decode %.0f ms, waveform %.0f ms (%.2fx, goal 1.5x: %s), duration %.1f ms\n",
                median(plain), median(waveform), ratio, ratio <= 1.5 ? "met" : "MISSED", median(duration));
    std::printf("peak memory of the waveform %.1f MiB (goal 50 MB: %s), plain decode %.1f MiB, duration %.1f MiB\n",
                peak, peak * 1.048576 < 50 ? "met" : "MISSED", median(plainPeak), median(durationPeak));
    return 0;
}
