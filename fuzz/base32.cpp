// Base32 setup keys are typed or pasted by the user and carried in otpauth URIs.
#include "credentials/totp/Base32.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Any bytes encode, and decode back to themselves.
    const QByteArray bytes = fuzzBytes(data, size);
    const QString encoded = base32Encode(bytes);
    FUZZ_CHECK(encoded.size() == (bytes.size() * 8 + 4) / 5);
    FUZZ_CHECK(!encoded.contains(u'='));
    if (bytes.isEmpty()) {
        FUZZ_CHECK(encoded.isEmpty() && !base32Decode(encoded));
    } else {
        FUZZ_CHECK(base32Decode(encoded) == bytes);
        FUZZ_CHECK(base32Decode(encoded.toLower()) == bytes);
    }

    // Any text either fails or decodes to bytes whose encoding reads as the same key: decoding
    // is canonical, so no two different keys share a text.
    const QString text = fuzzText(data, size);
    if (const std::optional<QByteArray> decoded = base32Decode(text)) {
        FUZZ_CHECK(!decoded->isEmpty());
        const QString canonical = base32Encode(*decoded);
        FUZZ_CHECK(base32Decode(canonical) == decoded);
        QString plain = text.toUpper();
        plain.remove(u'=');
        plain.remove(u'-');
        plain.erase(std::remove_if(plain.begin(), plain.end(), [](QChar c) { return c.isSpace(); }), plain.end());
        FUZZ_CHECK(plain == canonical);
    }
    return 0;
}
