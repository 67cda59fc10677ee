#pragma once

#include <QByteArray>
#include <QString>
#include <openssl/crypto.h>
#include <string>

// Overwrites the bytes, then empties `bytes`: for passwords and key material that must not linger
// in freed memory. Bytes still shared with another copy are left to that copy's owner to wipe.
inline void secureWipe(QByteArray& bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

// The same for text, under the same rule for shared copies.
inline void secureWipe(QString& text)
{
    if (!text.isEmpty() && text.isDetached())
        OPENSSL_cleanse(const_cast<QChar*>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

inline void secureWipe(std::string& text)
{
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}
