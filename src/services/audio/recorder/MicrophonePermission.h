#pragma once

#include <QFuture>

// Access to the microphone, asked for before each recording. The answer comes on the main thread:
// true when granted.
class MicrophonePermission
{
public:
    virtual ~MicrophonePermission() = default;
    virtual QFuture<bool> requestAccess() = 0;

    // Linux asks nothing of a program that opens a microphone: always granted. Whether a device is
    // there is the recorder's question.
    static MicrophonePermission& system();
};
