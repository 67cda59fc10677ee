/*
 * Turns a hash choice into its text and back. The lookup compares against rawValue for each listed
 * algorithm, so a new one needs both a case in the switch and a place in allTOTPAlgorithms.
 */
#include "credentials/totp/TOTPAlgorithm.h"

QString rawValue(TOTPAlgorithm algorithm)
{
    switch (algorithm) {
    case TOTPAlgorithm::sha1:
        return QStringLiteral("SHA1");
    case TOTPAlgorithm::sha256:
        return QStringLiteral("SHA256");
    case TOTPAlgorithm::sha512:
        return QStringLiteral("SHA512");
    }
    return QStringLiteral("SHA1");
}

std::optional<TOTPAlgorithm> totpAlgorithmFromRawValue(QStringView raw)
{
    for (TOTPAlgorithm algorithm : allTOTPAlgorithms) {
        if (raw == rawValue(algorithm))
            return algorithm;
    }
    return std::nullopt;
}

size_t qHash(TOTPAlgorithm algorithm, size_t seed) noexcept
{
    return qHash(rawValue(algorithm), seed);
}
