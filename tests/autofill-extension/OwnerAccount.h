#pragma once

#include "platform/auth/PamOwnerAuthenticator.h"
#include "support/KeyringDaemon.h"

#include <QFile>
#include <QTemporaryDir>
#include <openssl/evp.h>
#include <openssl/hmac.h>

// The owner as the AutoFill tests meet them: a login password that PAM checks under pam_wrapper
// ("right horse", in a password file of the test's own, never the system's accounts), and a keyring
// daemon of the test's own.
class OwnerAccount
{
public:
    static inline const QByteArray loginPassword = "right horse";

    // Empty when the account is ready; otherwise why these tests cannot run here.
    QString prepare()
    {
        if (qgetenv("PAM_WRAPPER") != "1")
            return QStringLiteral("pam_wrapper is not installed; this program runs only under it");
        if (!daemon.skipReason.isEmpty())
            return daemon.skipReason;
        if (!daemon.start())
            return QStringLiteral("the keyring daemon did not start: ") + daemon.error;
        QFile passdb(m_passwords.filePath(QStringLiteral("passdb")));
        if (!passdb.open(QIODevice::WriteOnly))
            return QStringLiteral("no password file");
        passdb.write(PamOwnerAuthenticator::processOwnerName().toUtf8() + ':' + loginPassword + ":moravelle\n");
        passdb.close();
        qputenv("PAM_MATRIX_PASSWD", QFile::encodeName(passdb.fileName()));
        return {};
    }

    KeyringDaemon daemon;

private:
    QTemporaryDir m_passwords;
};

// RFC 6238's SHA-1 key, "12345678901234567890", and in base32.
inline const QByteArray rfcKey = "12345678901234567890";
inline const QString rfcSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

// The six-digit SHA-1 code of `secret` for the 30-second step holding `unixSeconds`, worked out
// from the RFC rather than through the code under test.
inline QString expectedCode(const QByteArray& secret, qint64 unixSeconds)
{
    const quint64 step = static_cast<quint64>(unixSeconds) / 30;
    unsigned char message[8];
    for (int i = 0; i < 8; ++i)
        message[i] = static_cast<unsigned char>(step >> (8 * (7 - i)));
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.constData(), static_cast<int>(secret.size()), message, sizeof message, mac, &length);
    const int offset = mac[length - 1] & 0x0f;
    const quint32 binary = (quint32(mac[offset] & 0x7f) << 24) | (quint32(mac[offset + 1]) << 16)
        | (quint32(mac[offset + 2]) << 8) | quint32(mac[offset + 3]);
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}
