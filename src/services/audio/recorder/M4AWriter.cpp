/*
 * Passes PCM to four C functions of the audio module and holds the handle they share. The
 * constructor opens it, `write` feeds it and counts frames, and `finish` closes it. A failed write
 * is permanent and turns the later `finish` into a discard; a writer destroyed without `finish`
 * discards too.
 */
#include "services/audio/recorder/M4AWriter.h"

#include "common/Error.h"
#include "services/audio/media/AudioModule.h"
#include "services/audio/media/module/AudioEncodingModule.h"

#include <utility>

namespace M4AWriterModule {

struct Entries
{
    decltype(moravelle_m4a_open)* open = nullptr;
    decltype(moravelle_m4a_write)* write = nullptr;
    decltype(moravelle_m4a_close)* close = nullptr;
    decltype(moravelle_m4a_discard)* discard = nullptr;

    // Tested before opening, so that no handle is made that could not be closed or discarded.
    bool complete() const { return open && write && close && discard; }
};

const Entries& entries()
{
    static const Entries resolved {
        AudioModule::function<decltype(moravelle_m4a_open)>("moravelle_m4a_open"),
        AudioModule::function<decltype(moravelle_m4a_write)>("moravelle_m4a_write"),
        AudioModule::function<decltype(moravelle_m4a_close)>("moravelle_m4a_close"),
        AudioModule::function<decltype(moravelle_m4a_discard)>("moravelle_m4a_discard"),
    };
    return resolved;
}

} // namespace M4AWriterModule

M4AWriter::M4AWriter(int fd)
{
    const auto& module = M4AWriterModule::entries();
    if (module.complete())
        m_writer = module.open(fd, sampleRate, bitRate);
    if (!m_writer)
        throw Error("M4AWriter", 1);
}

M4AWriter::~M4AWriter()
{
    if (m_writer)
        M4AWriterModule::entries().discard(m_writer);
}

bool M4AWriter::write(const float* samples, qint64 frames)
{
    if (!m_writer || m_failed)
        return false;
    if (M4AWriterModule::entries().write(m_writer, samples, frames) != 0) {
        m_failed = true;
        return false;
    }
    // Counted only once the module took the chunk; 22050 frames make `seconds` 0.5.
    m_frames += frames;
    return true;
}

bool M4AWriter::finish()
{
    if (!m_writer)
        return false;
    // The member is cleared first, so the destructor does not give the same handle back again and
    // later writes are refused.
    moravelle_m4a_writer* const writer = std::exchange(m_writer, nullptr);
    if (m_failed) {
        M4AWriterModule::entries().discard(writer);
        return false;
    }
    return M4AWriterModule::entries().close(writer) == 0;
}
