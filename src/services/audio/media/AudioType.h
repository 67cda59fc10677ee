#pragma once

#include <QByteArrayView>
#include <QString>

// The format of stored audio, found again from its first bytes: the vault keeps only the bytes.
enum class AudioType
{
    Mpeg4Audio,
    Mp3,
    Wav,
    Aiff,
    Caf,
    Flac,
    GenericAudio,
};

// Looks at the first 12 bytes at most; anything it does not recognise counts as MPEG-4 audio.
AudioType sniffAudioType(QByteArrayView bytes);

// The file extension without its dot ("m4a"); empty for generic audio, which has none.
QString audioTypeExtension(AudioType type);

// The MIME type ("audio/mp4").
QString audioTypeMimeType(AudioType type);
