#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

struct evp_md_ctx_st;

// SHA-256 through the cryptographic library, which uses the processor's hashing instructions:
// several times faster than Qt's own digest on the gigabytes a backup hashes.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void addData(QByteArrayView data);
    // Forgets what was added.
    void reset();
    // The 32-byte digest of everything added; the object then starts afresh.
    QByteArray result();

    static QByteArray hash(QByteArrayView data);

private:
    struct Free
    {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_context;
};
