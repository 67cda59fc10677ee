#pragma once

#include <QByteArray>
#include <openssl/crypto.h>

// Overwrites the bytes in place, in every implicitly shared copy of them, then empties `bytes`.
// For passwords and key material that must not linger in freed memory.
inline void secureWipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    bytes.clear();
}
