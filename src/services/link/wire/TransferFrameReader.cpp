/*
 * Rebuilds frames from stream pieces of arbitrary size. feed() fills the header first, then the
 * payload, and missingByteCount() derives the progress from the same counters. Once a frame is
 * complete, takeMessage() must empty the reader before feed() accepts more.
 */
#include "services/link/wire/TransferFrameReader.h"

#include "services/link/wire/TransferError.h"
#include "services/link/wire/TransferFrame.h"

#include <QtEndian>
#include <algorithm>
#include <stdexcept>

qsizetype TransferFrameReader::feed(QByteArrayView bytes)
{
    if (m_refused)
        throw TransferError(TransferError::unexpectedMessage);
    qsizetype taken = 0;
    if (m_headerFill < TransferFrame::headerSize) {
        // A header may arrive in pieces: with 3 bytes held and 10 offered, 2 complete it and the
        // other 8 are left for the payload.
        taken = std::min(TransferFrame::headerSize - m_headerFill, bytes.size());
        std::copy_n(bytes.data(), taken, m_header.data() + m_headerFill);
        m_headerFill += taken;
        if (m_headerFill < TransferFrame::headerSize)
            return taken;
        const quint32 length = qFromBigEndian<quint32>(m_header.data() + 1);
        if (length > TransferFrame::maximumPayloadLength) {
            m_refused = true;
            throw TransferError(TransferError::unexpectedMessage);
        }
        m_length = length;
        // Exactly the declared room, so that appending never grows past it.
        m_payload = QByteArray();
        m_payload.reserve(m_length);
    }
    // Zero when the frame is already complete, or when its declared length is 0, so such a frame
    // is ready with its fifth header byte.
    const qsizetype more = std::min(m_length - m_payload.size(), bytes.size() - taken);
    m_payload.append(bytes.sliced(taken, more));
    return taken + more;
}

qsizetype TransferFrameReader::missingByteCount() const
{
    if (m_headerFill < TransferFrame::headerSize)
        return TransferFrame::headerSize - m_headerFill;
    return m_length - m_payload.size();
}

TransferMessage TransferFrameReader::takeMessage()
{
    // m_refused needs its own test: a refused header is full while m_length is still 0, which
    // hasFrame() alone would count as a complete, empty frame.
    if (m_refused || !hasFrame())
        throw std::logic_error("no complete frame to take");
    const auto type = static_cast<quint8>(m_header[0]);
    // The reader is reset before decoding, so a payload that makes decode() throw is already gone
    // and the next frame can follow.
    const QByteArray payload = std::exchange(m_payload, QByteArray());
    m_headerFill = 0;
    m_length = 0;
    return TransferFrame::decode(type, payload);
}
