// A sealed JSON file opens only under its key, so the text inside is what this target varies:
// whoever holds the key (a restore, the phone, an older version of us) decides what it says.
#include "FuzzSupport.h"
#include "common/Json.h"
#include "vault/crypto/AesGcm.h"
#include "vault/crypto/SealedJsonFile.h"

namespace {

// Every string value that reads as Base64 is padded Base64 of its bytes: written again, it has the
// same length and reads as the same bytes (the spare bits of its last character may differ).
void checkBase64(const Json::Value& value)
{
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (const auto bytes = Json::fromBase64(QByteArrayView(text.data(), qsizetype(text.size())))) {
            const QByteArray written = Json::toBase64(*bytes);
            FUZZ_CHECK(written.size() == qsizetype(text.size()));
            FUZZ_CHECK(Json::fromBase64(written) == bytes);
        }
    } else if (value.is_structured()) {
        for (const auto& element : value)
            checkBase64(element);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text = fuzzBytes(data, size);
    const QString path = fuzzHome() + QStringLiteral("/sealed.json.enc");
    fuzzWriteFile(path, AesGcm::seal(text, fuzzKey()));

    // What the file holds is exactly what decoding its text gives, or the same refusal.
    std::optional<Json::Value> read;
    bool readRefused = false;
    try {
        read = SealedJsonFile::read(path, fuzzKey());
        FUZZ_CHECK(read.has_value());
    } catch (const Json::JsonError& error) {
        FUZZ_CHECK(error.code() == Json::JsonError::malformed);
        readRefused = true;
    }
    std::optional<Json::Value> decoded;
    try {
        decoded = Json::decode(text);
    } catch (const Json::JsonError&) {
    }
    FUZZ_CHECK(readRefused == !decoded.has_value());
    if (!read)
        return 0;
    FUZZ_CHECK(*read == *decoded);
    checkBase64(*read);

    // A value written reads back equal, unless it holds what the file format never carries.
    try {
        const QByteArray encoded = Json::encode(*read);
        FUZZ_CHECK(Json::decode(encoded) == *read);
        SealedJsonFile::write(path, *read, fuzzKey());
        FUZZ_CHECK(SealedJsonFile::read(path, fuzzKey()) == read);
    } catch (const Json::JsonError& error) {
        FUZZ_CHECK(error.code() == Json::JsonError::nonFiniteNumber);
    }
    return 0;
}
