#pragma once

#include "credentials/totp/TOTPAlgorithm.h"

#include <QByteArrayView>
#include <QString>
#include <cstdint>

typedef struct evp_mac_ctx_st EVP_MAC_CTX;

// The keyed hash of one-time codes, keyed once and used for many time steps: the hash is looked up
// once per process, and the key set-up is done once per key rather than once per code. The keyed
// state is as secret as the key; it is wiped with the object and by `clearKey`. One thread at a
// time.
class TOTPMac
{
public:
    explicit TOTPMac(TOTPAlgorithm algorithm);
    ~TOTPMac();
    TOTPMac(const TOTPMac&) = delete;
    TOTPMac& operator=(const TOTPMac&) = delete;

    TOTPAlgorithm algorithm() const { return m_algorithm; }
    // False when the cryptographic library fails; codes are then empty until a key is set.
    bool setKey(QByteArrayView secret);
    // Replaces the keyed state by that of the empty key.
    void clearKey();

    // The code of RFC 4226 over `counter` under the key set last, as exactly 6, 7 or 8 decimal
    // digits (digits clamped to that range); the empty text when there is no key or the library
    // fails.
    QString code(std::uint64_t counter, int digits);

private:
    TOTPAlgorithm m_algorithm;
    EVP_MAC_CTX* m_context = nullptr;
    bool m_keyed = false;
};
