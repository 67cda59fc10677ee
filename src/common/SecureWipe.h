#pragma once

#include <QByteArray>
#include <openssl/crypto.h>

// Overwrites the bytes, then empties `bytes`: for passwords and key material that must not linger
// in freed memory. Bytes still shared with another copy are left to that copy's owner to wipe.
inline void secureWipe(QByteArray& bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    bytes.clear();
}
