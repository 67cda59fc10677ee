/*
 * Opens a decoder that lives in the audio module and presents it as an `AudioDecoder`. The
 * module's functions are looked up by name once and kept in a shared table, through which each
 * decoder forwards its calls. Opening checks that table first, so an existing decoder can call
 * through it without testing for null.
 */
#include "services/audio/media/AudioDecoder.h"

#include "services/audio/media/AudioModule.h"
#include "services/audio/media/module/AudioDecodingModule.h"

namespace audio_decoder {

// The types come from the module's header by `decltype`, so a changed signature there reaches
// these calls when they are compiled.
struct Entries
{
    decltype(moravelle_audio_decoder_open)* open = nullptr;
    decltype(moravelle_audio_decoder_free)* free = nullptr;
    decltype(moravelle_audio_decoder_duration)* duration = nullptr;
    decltype(moravelle_audio_decoder_position)* position = nullptr;
    decltype(moravelle_audio_decoder_read)* read = nullptr;
    decltype(moravelle_audio_decoder_seek)* seek = nullptr;
    decltype(moravelle_audio_decoder_set_tempo)* setTempo = nullptr;

    // All or nothing: a module that lacks even one entry counts as missing.
    bool complete() const { return open && free && duration && position && read && seek && setTempo; }
};

const Entries& entries()
{
    // Resolved on first use, and concurrent first callers wait for the one initialization. A
    // failed lookup is kept as well, so it is not tried again from here.
    static const Entries resolved = [] {
        Entries e;
        e.open = AudioModule::function<decltype(moravelle_audio_decoder_open)>("moravelle_audio_decoder_open");
        e.free = AudioModule::function<decltype(moravelle_audio_decoder_free)>("moravelle_audio_decoder_free");
        e.duration
            = AudioModule::function<decltype(moravelle_audio_decoder_duration)>("moravelle_audio_decoder_duration");
        e.position
            = AudioModule::function<decltype(moravelle_audio_decoder_position)>("moravelle_audio_decoder_position");
        e.read = AudioModule::function<decltype(moravelle_audio_decoder_read)>("moravelle_audio_decoder_read");
        e.seek = AudioModule::function<decltype(moravelle_audio_decoder_seek)>("moravelle_audio_decoder_seek");
        e.setTempo
            = AudioModule::function<decltype(moravelle_audio_decoder_set_tempo)>("moravelle_audio_decoder_set_tempo");
        return e;
    }();
    return resolved;
}

// The module's decoder over bytes this object keeps alive.
class ModuleDecoder final : public AudioDecoder
{
public:
    // Takes over `decoder`, which must not be null and must have been opened on these same bytes.
    ModuleDecoder(QByteArray bytes, MoravelleAudioDecoder* decoder, Format format)
        : m_bytes(std::move(bytes))
        , m_decoder(decoder)
        , m_format(format)
    {
    }
    // The destructor's body runs before the members go, so the bytes are still there while the
    // module frees its decoder.
    ~ModuleDecoder() override { entries().free(m_decoder); }

    Format format() const override { return m_format; }
    double duration() const override { return entries().duration(m_decoder); }
    double position() const override { return entries().position(m_decoder); }
    qint64 read(float* samples, qint64 frames) override { return entries().read(m_decoder, samples, frames); }
    bool seek(double seconds) override { return entries().seek(m_decoder, seconds) != 0; }
    void setTempo(double tempo) override { entries().setTempo(m_decoder, tempo); }

private:
    // Const, so nothing can detach or replace the buffer the module points into.
    const QByteArray m_bytes;
    MoravelleAudioDecoder* const m_decoder;
    const Format m_format;
};

} // namespace audio_decoder

std::unique_ptr<AudioDecoder> AudioDecoder::open(const QByteArray& bytes, Format output)
{
    using namespace audio_decoder;
    if (bytes.isEmpty() || !entries().complete())
        return nullptr;
    // A shared copy: the module reads these very bytes for as long as the decoder lives.
    QByteArray kept = bytes;
    // `constData` does not detach, and moving the array below hands over the same buffer, so this
    // address stays valid inside the decoder object.
    MoravelleAudioDecoder* decoder = entries().open(reinterpret_cast<const unsigned char*>(kept.constData()),
                                                    kept.size(), output.sampleRate, output.channels);
    if (!decoder)
        return nullptr;
    return std::make_unique<ModuleDecoder>(std::move(kept), decoder, output);
}
