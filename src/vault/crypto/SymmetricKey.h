#pragma once

#include <QByteArrayView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// A 256-bit AES key. Its bytes are wiped when the object goes away, so every copy a reader keeps
// is cleaned up by that reader.
class SymmetricKey
{
public:
    static constexpr std::size_t size = 32;

    // Fresh key from the operating system's secure random source; throws CipherError when the
    // source fails.
    static SymmetricKey random();
    // nullopt unless `bytes` is exactly 32 bytes long.
    static std::optional<SymmetricKey> fromBytes(QByteArrayView bytes);

    SymmetricKey(const SymmetricKey& other) = default;
    SymmetricKey& operator=(const SymmetricKey& other) = default;
    ~SymmetricKey();

    const std::uint8_t* data() const { return m_bytes.data(); }
    QByteArrayView bytes() const { return { m_bytes.data(), static_cast<qsizetype>(size) }; }

    bool operator==(const SymmetricKey& other) const;

private:
    SymmetricKey() = default;

    std::array<std::uint8_t, size> m_bytes {};
};
