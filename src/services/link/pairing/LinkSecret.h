#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>

// The shared secret of one pairing with a phone, from which both devices derive everything else
// they need to find and trust each other. The bytes are wiped when the last copy goes away.
class LinkSecret
{
public:
    static constexpr qsizetype size = 32;

    LinkSecret() = default;
    explicit LinkSecret(QByteArray data);
    LinkSecret(const LinkSecret&) = default;
    LinkSecret(LinkSecret&&) noexcept = default;
    LinkSecret& operator=(const LinkSecret&) = default;
    LinkSecret& operator=(LinkSecret&&) noexcept = default;
    ~LinkSecret();

    const QByteArray& data() const { return m_data; }

    // HKDF-SHA256 (RFC 5869) of the whole secret with no salt and `label`'s bytes as info: 32
    // bytes. The same secret and label always give the same bytes. Throws CipherError only when
    // the cryptographic library itself fails.
    QByteArray derive(QByteArrayView label) const;

    // The DNS-SD instance name of the listener for this secret: "Moravelle-" and 12 lower-case
    // hexadecimal digits.
    QString serviceName() const;

    bool operator==(const LinkSecret& other) const { return m_data == other.m_data; }

private:
    QByteArray m_data;
};

inline size_t qHash(const LinkSecret& secret, size_t seed = 0)
{
    return qHash(secret.data(), seed);
}

// Two lower-case hexadecimal digits per byte, in order, without separators.
QString hexEncoded(QByteArrayView bytes);
