#pragma once

#include "platform/paths/AppPaths.h"
#include "support/TestFiles.h"
#include "vault/crypto/VaultCrypto.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace AudioTestSupport {

// A PCM WAV file of a sine tone: 16-bit samples, `seconds` long.
inline QByteArray wav(double seconds, int sampleRate = 8000, int channels = 1)
{
    const auto frames = static_cast<quint32>(std::lround(seconds * sampleRate));
    const quint32 dataSize = frames * channels * 2;
    QByteArray out;
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    out.append("RIFF");
    u32(36 + dataSize);
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(static_cast<quint16>(channels));
    u32(static_cast<quint32>(sampleRate));
    u32(static_cast<quint32>(sampleRate * channels * 2));
    u16(static_cast<quint16>(channels * 2));
    u16(16);
    out.append("data");
    u32(dataSize);
    for (quint32 i = 0; i < frames; ++i) {
        const auto sample = static_cast<qint16>(8000 * std::sin(2 * M_PI * 440.0 * i / sampleRate));
        for (int c = 0; c < channels; ++c)
            u16(static_cast<quint16>(sample));
    }
    return out;
}

inline QString vaultPath(const QString& name)
{
    return AppPaths::vaultDir() + QLatin1Char('/') + name;
}

// Seals plaintext as a list file would hold it.
inline void writeSealed(const QString& name, const QByteArray& plaintext)
{
    writeFile(vaultPath(name), encryptData(plaintext, *currentVaultKey.load()));
}

// An empty vault folder and a fresh vault key for each test.
class VaultFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test home starts without ~/.local, which the path helper does not create.
        QDir(AppPaths::vaultDir()).removeRecursively();
        AppPaths::vaultDir();
        currentVaultKey.store(SymmetricKey::random());
    }
    void TearDown() override
    {
        currentVaultKey.clear();
        QDir(AppPaths::vaultDir()).removeRecursively();
    }
};

} // namespace AudioTestSupport
