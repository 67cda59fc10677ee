/*
 * Tells an audio format from the signature in its first bytes and maps each format to a file
 * extension and a MIME type. The signatures are tried in turn and the first match wins; the two
 * mappings depend on the enum value alone.
 */
#include "services/audio/media/AudioType.h"

#include <QByteArray>

namespace audio_type {

// Whether `magic` stands at `offset`; a slice past the bytes matches nothing.
bool hasAt(QByteArrayView head, qsizetype offset, QByteArrayView magic)
{
    // The size is tested first, as `sliced` must stay within the view: with 10 bytes, "WAVE" at 8
    // would need 12 and gives false.
    return head.size() >= offset + magic.size() && head.sliced(offset, magic.size()) == magic;
}

} // namespace audio_type

AudioType sniffAudioType(QByteArrayView bytes)
{
    using audio_type::hasAt;
    // `first` must not ask for more than there is, hence the minimum; empty input passes through
    // every test to the fallback.
    const QByteArrayView head = bytes.first(qMin<qsizetype>(bytes.size(), 12));
    // An MPEG-4 file opens with a four-byte box size, so its mark stands at 4.
    if (hasAt(head, 4, "ftyp"))
        return AudioType::Mpeg4Audio;
    // A tag comes before the audio frames, so a tagged file does not begin with the sync bits
    // tested next.
    if (hasAt(head, 0, "ID3"))
        return AudioType::Mp3;
    // An MPEG audio frame's sync bits (ADTS AAC has them too).
    if (head.size() >= 2 && quint8(head[0]) == 0xFF && quint8(head[1]) >= 0xE0)
        return AudioType::Mp3;
    // RIFF and FORM are general containers; the type at 8 decides, so a RIFF file of another kind
    // goes on to the fallback.
    if (hasAt(head, 0, "RIFF") && hasAt(head, 8, "WAVE"))
        return AudioType::Wav;
    if (hasAt(head, 0, "FORM") && (hasAt(head, 8, "AIFF") || hasAt(head, 8, "AIFC")))
        return AudioType::Aiff;
    if (hasAt(head, 0, "caff"))
        return AudioType::Caf;
    if (hasAt(head, 0, "fLaC"))
        return AudioType::Flac;
    return AudioType::Mpeg4Audio;
}

QString audioTypeExtension(AudioType type)
{
    switch (type) {
    case AudioType::Mpeg4Audio:
        return QStringLiteral("m4a");
    case AudioType::Mp3:
        return QStringLiteral("mp3");
    case AudioType::Wav:
        return QStringLiteral("wav");
    case AudioType::Aiff:
        return QStringLiteral("aiff");
    case AudioType::Caf:
        return QStringLiteral("caf");
    case AudioType::Flac:
        return QStringLiteral("flac");
    // Listed in place of a default, so that the compiler can warn when a new format has no case.
    case AudioType::GenericAudio:
        break;
    }
    return QString();
}

QString audioTypeMimeType(AudioType type)
{
    // The names the shared MIME database knows, so that file dialogs and other programs agree.
    switch (type) {
    case AudioType::Mpeg4Audio:
        return QStringLiteral("audio/mp4");
    case AudioType::Mp3:
        return QStringLiteral("audio/mpeg");
    case AudioType::Wav:
        return QStringLiteral("audio/x-wav");
    case AudioType::Aiff:
        return QStringLiteral("audio/x-aiff");
    case AudioType::Caf:
        return QStringLiteral("audio/x-caf");
    case AudioType::Flac:
        return QStringLiteral("audio/flac");
    case AudioType::GenericAudio:
        break;
    }
    return QStringLiteral("application/octet-stream");
}
