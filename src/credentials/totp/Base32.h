#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// Base32 of RFC 4648 with the upper-case alphabet, as setup keys and otpauth URIs carry it.

// Case, whitespace and "-" are ignored; "=" padding is optional but must be canonical when present,
// and so must the spare bits of the last character. Nothing for anything else, and for the empty key.
std::optional<QByteArray> base32Decode(QStringView text);

// Upper case, never padded; the empty text for no bytes.
QString base32Encode(QByteArrayView bytes);
