#include "credentials/totp/Base32.h"

#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Remainders of the unpadded length modulo 8 that a whole number of bytes can leave, with the
// number of "=" that complete them.
int paddingFor(qsizetype remainder)
{
    switch (remainder) {
    case 2:
        return 6;
    case 4:
        return 4;
    case 5:
        return 3;
    case 7:
        return 1;
    default:
        return -1;
    }
}

} // namespace

std::optional<QByteArray> base32Decode(QStringView text)
{
    // The key is secret: one working copy, wiped on every way out, and so are the bytes decoded so
    // far when the text turns out to be invalid.
    QString upper = text.toString().toUpper();
    QByteArray bytes;
    const ScopedWipe wipe([&] {
        secureWipe(upper);
        secureWipe(bytes);
    });
    // Dropped in place, within the copy that is wiped.
    const auto isDropped = [](QChar c) { return c.isSpace() || c == u'-'; };
    const QStringView cleaned(upper.begin(), std::remove_if(upper.begin(), upper.end(), isDropped));
    if (cleaned.isEmpty())
        return std::nullopt;

    QStringView data(cleaned);
    const qsizetype firstPad = cleaned.indexOf(u'=');
    if (firstPad >= 0) {
        const QStringView padding = data.sliced(firstPad);
        if (!std::all_of(padding.begin(), padding.end(), [](QChar c) { return c == u'='; }))
            return std::nullopt;
        data = data.first(firstPad);
        if (paddingFor(data.size() % 8) != padding.size())
            return std::nullopt;
    }
    if (data.size() % 8 != 0 && paddingFor(data.size() % 8) < 0)
        return std::nullopt;

    std::array<int, 128> values;
    values.fill(-1);
    for (int i = 0; i < 32; ++i)
        values[static_cast<unsigned char>(alphabet[i])] = i;

    // Exactly the room the bytes need, so that appending never moves them.
    bytes.reserve(data.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (QChar c : data) {
        const char16_t u = c.unicode();
        if (u >= values.size() || values[u] < 0)
            return std::nullopt;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(values[u]);
        bits += 5;
        if (bits >= 8) {
            bytes.append(static_cast<char>((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    // Only the canonical encoding is accepted: spare bits must be zero.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    if (bytes.isEmpty())
        return std::nullopt;
    return std::optional<QByteArray>(std::exchange(bytes, QByteArray()));
}

QString base32Encode(QByteArrayView bytes)
{
    QString out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char byte : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(byte);
        bits += 8;
        while (bits >= 5) {
            out.append(QLatin1Char(alphabet[(buffer >> (bits - 5)) & 0x1F]));
            bits -= 5;
        }
    }
    if (bits > 0)
        out.append(QLatin1Char(alphabet[(buffer << (5 - bits)) & 0x1F]));
    return out;
}
