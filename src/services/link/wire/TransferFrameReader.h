#pragma once

#include "services/link/wire/TransferMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>

// Gathers frames from a stream as its bytes arrive. It takes no byte past the end of the frame
// being read, and holds no more than that frame's header and its payload: a header that declares
// more than TransferFrame::maximumPayloadLength is refused before any payload byte is taken.
class TransferFrameReader
{
public:
    // Takes bytes from the front of `bytes`, up to the end of the frame being read, and returns how
    // many it took: none while a complete frame waits to be taken. Throws
    // TransferError(unexpectedMessage) for a length past the maximum; the stream is then out of
    // step, so every later call throws the same.
    qsizetype feed(QByteArrayView bytes);

    // How many more bytes the frame being read needs: the rest of its header, then of its payload;
    // 0 once it is complete. A reader of a socket reads this many.
    qsizetype missingByteCount() const;
    bool hasFrame() const { return missingByteCount() == 0; }

    // The complete frame's message; the reader goes on to the next frame, also when this throws.
    // Throws as TransferFrame::decode.
    TransferMessage takeMessage();

    // The header bytes and the room kept for the payload.
    qsizetype heldByteCount() const { return m_headerFill + m_payload.capacity(); }

private:
    std::array<char, 5> m_header {};
    qsizetype m_headerFill = 0;
    qsizetype m_length = 0;
    QByteArray m_payload;
    bool m_refused = false;
};
