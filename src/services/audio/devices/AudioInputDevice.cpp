// The microphones through Qt Multimedia, built into the audio devices module; it links Qt and
// nothing of ours.
#include "services/audio/devices/AudioInputModule.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace AudioInputDevice {

// Brings what the device gives to mono float at the input's rate, however Qt formats it.
class Conversion
{
public:
    // The step is how many device samples one output sample advances: 1.0 at 44.1 kHz, about 1.088
    // at 48 kHz.
    explicit Conversion(const QAudioFormat& format)
        : m_format(format)
        , m_step(static_cast<double>(format.sampleRate()) / AudioInput::sampleRate)
    {
    }

    // The result refers to one of the two member buffers, so it holds only until the next call. At
    // the input's own rate the mono samples are returned as they are and the resampling state
    // stays untouched.
    const std::vector<float>& convert(const QByteArray& bytes)
    {
        const int channels = std::max(1, m_format.channelCount());
        const int bytesPerFrame = m_format.bytesPerFrame();
        m_mono.clear();
        if (bytesPerFrame <= 0)
            return m_mono;
        const qsizetype frames = bytes.size() / bytesPerFrame;
        const char* data = bytes.constData();
        for (qsizetype frame = 0; frame < frames; ++frame) {
            float sum = 0.0f;
            // Channels are averaged, not summed, so the mix stays in range: 0.5 and -0.1 give 0.2.
            for (int channel = 0; channel < channels; ++channel)
                sum += m_format.normalizedSampleValue(data + frame * bytesPerFrame
                                                      + channel * m_format.bytesPerSample());
            m_mono.push_back(sum / static_cast<float>(channels));
        }
        if (m_format.sampleRate() == AudioInput::sampleRate)
            return m_mono;
        resample();
        return m_resampled;
    }

private:
    // Linear interpolation; `m_position` counts from the last sample of the previous chunk.
    void resample()
    {
        m_resampled.clear();
        const auto count = static_cast<double>(m_mono.size());
        // Position 0 is the previous chunk's last sample and position n is `m_mono[n - 1]`. With a
        // step of 2 and a chunk of three, positions 0 and 2 give the previous sample and
        // `m_mono[1]`; position 4 lies past the chunk and waits for the next one.
        while (m_position < count) {
            const auto index = static_cast<size_t>(m_position);
            const float before = index == 0 ? m_previous : m_mono[index - 1];
            const float after = m_mono[index];
            const auto fraction = static_cast<float>(m_position - std::floor(m_position));
            m_resampled.push_back(before + (after - before) * fraction);
            m_position += m_step;
        }
        // Rebased onto this chunk's last sample: 4 becomes 1 after three samples, the place of
        // `m_mono[0]` in the next chunk. What remains may exceed a short next chunk, which then
        // yields nothing and only lowers it.
        m_position -= count;
        if (!m_mono.empty())
            m_previous = m_mono.back();
    }

    QAudioFormat m_format;
    double m_step;
    double m_position = 0.0;
    float m_previous = 0.0f;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
};

// A capture runs exactly while `m_source` is set. Samples go from the source's device through
// `deliver` and the conversion to the caller's chunk function.
class Input final : public AudioInput
{
public:
    QList<Device> devices() override
    {
        QList<Device> result;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            result.append(describe(device));
        return result;
    }

    std::optional<Device> defaultDevice() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return std::nullopt;
        return describe(device);
    }

    // Refuses a second capture while one runs, and an id that matches none of the devices present
    // now.
    bool start(const QString& id, Chunk chunk) override
    {
        if (m_source)
            return false;
        QAudioDevice chosen;
        for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
            if (QString::fromUtf8(device.id()) == id)
                chosen = device;
        }
        if (chosen.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Float);
        // A device that cannot give mono float at 44.1 kHz runs in its preferred format, and the
        // conversion makes up the difference.
        if (!chosen.isFormatSupported(format))
            format = chosen.preferredFormat();
        if (!format.isValid())
            return false;

        m_source = std::make_unique<QAudioSource>(chosen, format);
        // New for each capture, so no position or last sample carries over from an earlier one.
        m_conversion = std::make_unique<Conversion>(format);
        m_chunk = std::move(chunk);
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            // Letting the source go leaves the input idle, so that a later start is not refused as
            // a second capture.
            m_source.reset();
            m_io = nullptr;
            return false;
        }
        // With the device as context, the connection ends when the device does.
        QObject::connect(m_io, &QIODevice::readyRead, m_io, [this] { deliver(); });
        return true;
    }

    void suspend() override
    {
        if (m_source)
            m_source->suspend();
    }

    void resume() override
    {
        if (m_source)
            m_source->resume();
    }

    // Also calls `finished` when no capture runs, so a caller can wait for it either way.
    void stop(std::function<void()> finished) override
    {
        if (m_source) {
            // Read while the device is still there: `m_io` belongs to the source and is gone once
            // that is reset.
            deliver();
            m_source->stop();
            m_source.reset();
            m_io = nullptr;
        }
        // Queued on the application, so that it comes even when this input is gone by then.
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(finished));
    }

private:
    static Device describe(const QAudioDevice& device)
    {
        return { QString::fromUtf8(device.id()), device.description() };
    }

    // Runs on `readyRead` and once more from `stop`. A chunk too short to yield an output sample
    // is not passed on.
    void deliver()
    {
        if (!m_io)
            return;
        const QByteArray bytes = m_io->readAll();
        if (bytes.isEmpty())
            return;
        const std::vector<float>& samples = m_conversion->convert(bytes);
        // The samples lie in the conversion's buffer, so the receiver must copy what it wants to
        // keep.
        if (!samples.empty() && m_chunk)
            m_chunk(samples.data(), static_cast<qint64>(samples.size()));
    }

    std::unique_ptr<QAudioSource> m_source;
    std::unique_ptr<Conversion> m_conversion;
    QIODevice* m_io = nullptr;
    Chunk m_chunk;
};

} // namespace AudioInputDevice

// C linkage keeps the name unmangled and the visibility exports it, so the module's loader can
// find it by name.
extern "C" __attribute__((visibility("default"))) AudioInput* moravelle_audio_input_create()
{
    return new AudioInputDevice::Input;
}
