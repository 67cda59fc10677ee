#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

// What the recorder needs of a microphone: the devices there are, and one capture at a time as mono
// float PCM at 44.1 kHz, delivered a chunk at a time on the thread that started it. Header-only,
// as the audio devices module implements it.
class AudioInput
{
public:
    static constexpr int sampleRate = 44100;

    struct Device
    {
        // The device's unique identifier, the value stored as the chosen microphone.
        QString id;
        // Its name as the system shows it.
        QString name;

        friend bool operator==(const Device&, const Device&) = default;
    };

    // `frames` mono samples.
    using Chunk = std::function<void(const float* samples, qint64 frames)>;

    virtual ~AudioInput() = default;

    virtual QList<Device> devices() = 0;
    virtual std::optional<Device> defaultDevice() = 0;

    // Starts capturing from the device with `id`; false when it cannot start.
    virtual bool start(const QString& id, Chunk chunk) = 0;
    // Delivers nothing until resumed.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Ends the capture: what the device still held is delivered, then `finished` is called once,
    // later and on the same thread, even if this input is destroyed in between.
    virtual void stop(std::function<void()> finished) = 0;
};
