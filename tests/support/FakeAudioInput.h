#pragma once

#include "services/audio/devices/AudioInput.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// Microphones for the recorder's tests. Every input the recorder opens shares one `Microphones`,
// which the test reads and drives: it delivers the chunks and calls the finish of a stop when it
// chooses, as late as it likes.
namespace FakeAudioInput {

struct Microphones
{
    QList<AudioInput::Device> devices { { QStringLiteral("built-in"), QStringLiteral("Built-in Microphone") },
                                        { QStringLiteral("usb"), QStringLiteral("USB Microphone") } };
    std::optional<AudioInput::Device> defaultDevice = devices.first();
    bool refuseStart = false;

    int starts = 0;
    QString startedID;
    bool running = false;
    bool suspended = false;
    AudioInput::Chunk chunk;
    std::function<void()> finished;

    // Hands `frames` samples of `amplitude` to the running capture, suspended or not, as a device
    // may still deliver what it buffered.
    void deliver(qint64 frames, float amplitude = 0.25f)
    {
        const std::vector<float> samples(static_cast<size_t>(frames), amplitude);
        if (chunk && frames > 0)
            chunk(samples.data(), frames);
    }

    // The finish of the last stop, now.
    void finish()
    {
        if (auto call = std::exchange(finished, nullptr))
            call();
    }
};

class Input final : public AudioInput
{
public:
    explicit Input(std::shared_ptr<Microphones> microphones)
        : m(std::move(microphones))
    {
    }
    ~Input() override
    {
        m->running = false;
        m->chunk = nullptr;
    }

    QList<Device> devices() override { return m->devices; }
    std::optional<Device> defaultDevice() override { return m->defaultDevice; }
    bool start(const QString& id, Chunk chunk) override
    {
        if (m->refuseStart)
            return false;
        ++m->starts;
        m->startedID = id;
        m->running = true;
        m->chunk = std::move(chunk);
        return true;
    }
    void suspend() override { m->suspended = true; }
    void resume() override { m->suspended = false; }
    void stop(std::function<void()> finished) override
    {
        m->running = false;
        m->finished = std::move(finished);
    }

private:
    std::shared_ptr<Microphones> m;
};

inline std::function<std::unique_ptr<AudioInput>()> factory(const std::shared_ptr<Microphones>& microphones)
{
    return [microphones] { return std::make_unique<Input>(microphones); };
}

} // namespace FakeAudioInput
