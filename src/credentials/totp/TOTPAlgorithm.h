#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

// The keyed hash of a two-factor account. The raw values are stored inside otpauth URIs and never
// localised.
enum class TOTPAlgorithm
{
    sha1,
    sha256,
    sha512,
};

inline constexpr std::array<TOTPAlgorithm, 3> allTOTPAlgorithms = {
    TOTPAlgorithm::sha1,
    TOTPAlgorithm::sha256,
    TOTPAlgorithm::sha512,
};

// "SHA1", "SHA256" or "SHA512".
QString rawValue(TOTPAlgorithm algorithm);
// Exact, case-sensitive match of a raw value; the otpauth parser does its own lenient matching.
std::optional<TOTPAlgorithm> totpAlgorithmFromRawValue(QStringView raw);

// Hashes by raw value, so that a hash agrees with the encoded form.
size_t qHash(TOTPAlgorithm algorithm, size_t seed = 0) noexcept;
