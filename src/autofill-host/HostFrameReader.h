#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>

// Gathers the frames of the host's protocol from a stream as its bytes arrive: a 4-byte length in
// little-endian byte order, then that many bytes. It takes no byte past the end of the frame being
// read; a length past `maximumLength` is refused before any byte of its payload is taken.
class HostFrameReader
{
public:
    static constexpr qsizetype headerSize = 4;
    static constexpr qsizetype maximumLength = 1 << 20;

    // Takes bytes from the front of `bytes`, up to the end of the frame being read, and returns how
    // many it took: none while a complete frame waits to be taken, and none once refused.
    qsizetype feed(QByteArrayView bytes);

    // How many more bytes the frame being read needs: the rest of its length, then of its payload;
    // 0 once it is complete or refused.
    qsizetype missingByteCount() const;
    bool hasFrame() const { return !m_refused && missingByteCount() == 0; }
    // The stream declared a frame too long to read; it is out of step for good.
    bool refused() const { return m_refused; }

    // The complete frame's payload; the reader goes on to the next frame.
    QByteArray takeFrame();

private:
    std::array<char, headerSize> m_header {};
    qsizetype m_headerFill = 0;
    qsizetype m_length = 0;
    QByteArray m_payload;
    bool m_refused = false;
};
