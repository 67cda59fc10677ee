/*
 * Assembles frames from pieces of any size: feed() first completes the header, then fills the
 * payload, and takeFrame() resets both for the next frame. A refusal is never reset, so the reader
 * takes nothing more after it.
 */
#include "autofill-host/HostFrameReader.h"

#include <QtEndian>
#include <algorithm>
#include <stdexcept>

qsizetype HostFrameReader::feed(QByteArrayView bytes)
{
    if (m_refused)
        return 0;
    qsizetype taken = 0;
    if (m_headerFill < headerSize) {
        taken = std::min(headerSize - m_headerFill, bytes.size());
        std::copy_n(bytes.data(), taken, m_header.data() + m_headerFill);
        m_headerFill += taken;
        if (m_headerFill < headerSize)
            return taken;
        const quint32 length = qFromLittleEndian<quint32>(m_header.data());
        if (length > quint32(maximumLength)) {
            m_refused = true;
            return taken;
        }
        m_length = length;
        // Exactly the declared room, so that appending never grows past it.
        m_payload = QByteArray();
        m_payload.reserve(m_length);
    }
    // With a length of 10, 4 bytes held and 20 offered, min(6, 20) takes 6 and leaves 14 to the
    // caller. A complete frame, even one of length 0, takes none.
    const qsizetype more = std::min(m_length - m_payload.size(), bytes.size() - taken);
    m_payload.append(bytes.sliced(taken, more));
    return taken + more;
}

qsizetype HostFrameReader::missingByteCount() const
{
    if (m_refused)
        return 0;
    if (m_headerFill < headerSize)
        return headerSize - m_headerFill;
    return m_length - m_payload.size();
}

QByteArray HostFrameReader::takeFrame()
{
    if (!hasFrame())
        throw std::logic_error("no complete frame to take");
    m_headerFill = 0;
    m_length = 0;
    return std::exchange(m_payload, QByteArray());
}
