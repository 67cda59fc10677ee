#pragma once

#include "common/Timestamp.h"
#include "credentials/totp/TOTPAccountError.h"
#include "credentials/totp/TOTPAlgorithm.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

// One time-based two-factor account. It has no stored form of its own: wherever it is kept or
// sent, its otpauth URI (`uri()`) is.
class TOTPAccount
{
public:
    // Service that issued the account; the empty text means none.
    QString issuer;
    // The user's name at the issuer; may be empty.
    QString account;
    // The shared key; never empty when made by `parse` or from a setup key.
    QByteArray secret;
    int digits = 6;
    // Seconds per time step.
    int period = 30;
    TOTPAlgorithm algorithm = TOTPAlgorithm::sha1;

    TOTPAccount() = default;
    // Manual entry from a setup key: issuer and account are kept as given (callers trim them), the
    // key is base32; 6 digits, 30 seconds, SHA-1. Throws TOTPAccountError(invalidSecret).
    TOTPAccount(const QString& issuer, const QString& account, const QString& setupKey);

    // Reads an otpauth://totp URI; throws TOTPAccountError, the first failing check deciding the case.
    static TOTPAccount parse(const QString& uri);

    // The otpauth URI of this account, in one stable form (the same account always gives the same
    // text, which restores compare).
    QString uri() const;

    // "Issuer · account", the issuer alone, or the account (possibly empty).
    QString displayName() const;

    // The time step of `date`; dates before 1970 count as 1970, periods below 2 as 1 second.
    static std::uint64_t counter(Timestamp date, int period);
    // Whole seconds left in the step of `date`: from 1 to the period, the period itself at the
    // exact start of a step.
    static int secondsRemaining(Timestamp date, int period);
    // The code of RFC 4226 over `counter`, as exactly 6, 7 or 8 decimal digits (digits clamped to
    // that range). The empty text only when the cryptographic library fails.
    static QString code(QByteArrayView secret, std::uint64_t counter, int digits, TOTPAlgorithm algorithm);

    bool operator==(const TOTPAccount&) const = default;
};
