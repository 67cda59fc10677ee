// Entry points of a shared module, loaded on first use.
#include "services/audio/devices/AudioOutputDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace audio_output_device {

// The sample formats tried in turn: float as the source gives it, then what the device takes.
constexpr QAudioFormat::SampleFormat sampleFormats[]
    = { QAudioFormat::Float, QAudioFormat::Int16, QAudioFormat::Int32, QAudioFormat::UInt8 };

// The bytes the sink reads, pulled from the source and converted to the device's sample format.
// Past the source's end it gives silence: a sink that runs dry stops counting what it plays, and
// the end of the item is only reached once its last sample has been heard.
class PullDevice final : public QIODevice
{
public:
    PullDevice(AudioOutput::Source source, QAudioFormat format)
        : m_source(std::move(source))
        , m_format(format)
    {
    }

    bool ended() const { return m_ended; }
    // Lets the source go: the device gives silence from now on.
    void detach()
    {
        m_source = nullptr;
        m_ended = true;
    }
    // Frames of the source, without the silence after it.
    qint64 framesDelivered() const { return m_framesDelivered; }

    bool isSequential() const override { return true; }
    // There is always more, of the source or of silence.
    qint64 bytesAvailable() const override { return QIODevice::bytesAvailable() + 64 * 1024; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const int frameBytes = m_format.bytesPerFrame();
        const qint64 frames = frameBytes > 0 ? maxSize / frameBytes : 0;
        if (frames <= 0)
            return 0;
        const int channels = m_format.channelCount();
        m_samples.assign(static_cast<size_t>(frames * channels), 0.0f);
        // A source may fill less than asked before its end; the rest is never padded mid-item.
        qint64 filled = 0;
        while (!m_ended && filled < frames) {
            const qint64 count = std::clamp<qint64>(m_source(m_samples.data() + filled * channels, frames - filled), 0,
                                                    frames - filled);
            filled += count;
            m_ended = count == 0;
        }
        m_framesDelivered += filled;
        convert(frames * channels, data);
        return frames * frameBytes;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void convert(qint64 count, char* out) const
    {
        const float* in = m_samples.data();
        switch (m_format.sampleFormat()) {
        case QAudioFormat::Float:
            std::memcpy(out, in, static_cast<size_t>(count) * sizeof(float));
            break;
        case QAudioFormat::Int16:
            for (qint64 i = 0; i < count; ++i) {
                const auto value = static_cast<qint16>(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f);
                std::memcpy(out + i * 2, &value, 2);
            }
            break;
        case QAudioFormat::Int32:
            for (qint64 i = 0; i < count; ++i) {
                const auto value = static_cast<qint32>(std::clamp(double(in[i]), -1.0, 1.0) * 2147483647.0);
                std::memcpy(out + i * 4, &value, 4);
            }
            break;
        default:
            for (qint64 i = 0; i < count; ++i)
                out[i] = static_cast<char>(static_cast<quint8>(std::clamp(in[i], -1.0f, 1.0f) * 127.0f + 128.0f));
            break;
        }
    }

    AudioOutput::Source m_source;
    QAudioFormat m_format;
    std::vector<float> m_samples;
    qint64 m_framesDelivered = 0;
    bool m_ended = false;
};

// Sinks are let go, never destroyed in a call of ours: the sound server's sink runs the event loop
// while it is destroyed, so whatever came meanwhile (the next move of a drag on the waveform, a
// tick of the clock) would run inside the call that let it go. They are deleted from the event
// loop, where nothing of ours is under way, with the device they read from (their child, as the
// sink may look at it to the end); those left when the application ends go with it.
class SinkRetirement
{
public:
    static void retire(QAudioSink* sink)
    {
        static const bool sweepsAtExit = [] {
            qAddPostRoutine(&SinkRetirement::deleteRemaining);
            return true;
        }();
        Q_UNUSED(sweepsAtExit);
        sink->stop();
        retired().insert(sink);
        QObject::connect(sink, &QObject::destroyed, [sink] { retired().remove(sink); });
        sink->deleteLater();
    }

private:
    static QSet<QObject*>& retired()
    {
        static QSet<QObject*> sinks;
        return sinks;
    }

    // A sink's destructor runs the event loop, which must deliver no deferred deletion of a sink
    // deleted here: the sink would go twice.
    static void deleteRemaining()
    {
        for (QObject* sink : std::as_const(retired()))
            QCoreApplication::removePostedEvents(sink, QEvent::DeferredDelete);
        while (!retired().isEmpty())
            delete *retired().begin();
    }
};

class SinkOutput final : public AudioOutput
{
public:
    SinkOutput()
        : m_device(QMediaDevices::defaultAudioOutput())
    {
        // The sink tells no end of its own (the source never runs dry): the played count does.
        m_watch.setInterval(20);
        QObject::connect(&m_watch, &QTimer::timeout, [this] { checkFinished(); });
        if (m_device.isNull())
            return;
        const QAudioFormat preferred = m_device.preferredFormat();
        m_format.sampleRate = preferred.sampleRate() > 0 ? preferred.sampleRate() : 44100;
        m_format.channels = std::clamp(preferred.channelCount(), 1, 2);
        for (const QAudioFormat::SampleFormat sampleFormat : sampleFormats) {
            QAudioFormat candidate;
            candidate.setSampleRate(m_format.sampleRate);
            candidate.setChannelCount(m_format.channels);
            candidate.setSampleFormat(sampleFormat);
            if (m_device.isFormatSupported(candidate)) {
                m_deviceFormat = candidate;
                break;
            }
        }
    }

    ~SinkOutput() override { stop(); }

    Format format() const override { return m_format; }

    // A new sink each time: one started again after a stop may never read its new source.
    bool start(Source source, std::function<void()> finished) override
    {
        stop();
        if (!m_deviceFormat.isValid())
            return false;
        m_sink = new QAudioSink(m_device, m_deviceFormat);
        m_pull = new PullDevice(std::move(source), m_deviceFormat);
        m_pull->setParent(m_sink);
        m_pull->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        m_sink->start(m_pull);
        // A sink that cannot open its stream stays stopped, with the reason as its error.
        if (m_sink->state() == QAudio::StoppedState) {
            stop();
            return false;
        }
        m_finished = std::move(finished);
        m_watch.start();
        return true;
    }

    void suspend() override
    {
        if (m_sink)
            m_sink->suspend();
    }

    void resume() override
    {
        if (m_sink)
            m_sink->resume();
    }

    void stop() override
    {
        m_watch.stop();
        m_finished = nullptr;
        if (!m_sink)
            return;
        m_pull->detach();
        SinkRetirement::retire(std::exchange(m_sink, nullptr));
        m_pull = nullptr;
    }

    qint64 framesPlayed() const override
    {
        if (!m_sink)
            return 0;
        const qint64 played = m_sink->processedUSecs() * m_format.sampleRate / 1000000;
        return std::min(played, m_pull->framesDelivered());
    }

private:
    void checkFinished()
    {
        if (!m_sink || !m_pull->ended() || framesPlayed() < m_pull->framesDelivered())
            return;
        m_watch.stop();
        // Last: the caller may stop this output or start it again.
        if (const std::function<void()> finished = std::exchange(m_finished, nullptr))
            finished();
    }

    QAudioDevice m_device;
    QAudioFormat m_deviceFormat;
    Format m_format;
    // Both retired by `stop`, the device with its sink.
    QAudioSink* m_sink = nullptr;
    PullDevice* m_pull = nullptr;
    QTimer m_watch;
    std::function<void()> m_finished;
};

} // namespace audio_output_device

extern "C" __attribute__((visibility("default"))) AudioOutput* moravelle_audio_output_create()
{
    return new audio_output_device::SinkOutput();
}
