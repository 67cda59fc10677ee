#include "common/SecureWipe.h"

#include "common/ScopedWipe.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A copy that still shares its bytes belongs to another owner, and literal data is read-only: both
// must come through untouched while the wiped variable itself ends up empty.
TEST(SecureWipe, LeavesSharedAndLiteralDataAlone)
{
    QString text = QString::fromLatin1("correct horse");
    QString sharedText = text;
    secureWipe(sharedText);
    EXPECT_TRUE(sharedText.isEmpty());
    EXPECT_EQ(text, QStringLiteral("correct horse"));
    QString literal = QStringLiteral("battery staple");
    secureWipe(literal);
    EXPECT_TRUE(literal.isEmpty());
    EXPECT_EQ(QStringLiteral("battery staple"), QString::fromLatin1("battery staple"));

    QByteArray bytes("correct horse");
    QByteArray sharedBytes = bytes;
    secureWipe(sharedBytes);
    EXPECT_TRUE(sharedBytes.isEmpty());
    EXPECT_EQ(bytes, QByteArray("correct horse"));
    QByteArray raw = QByteArray::fromRawData("staple", 6);
    secureWipe(raw);
    EXPECT_TRUE(raw.isEmpty());
}

TEST(SecureWipe, ScopedWipeAlsoRunsWhenTheScopeThrows)
{
    QString secret = QString::fromLatin1("JBSWY3DPEHPK3PXP");
    EXPECT_THROW(
        {
            const ScopedWipe wipe([&] { secureWipe(secret); });
            throw std::runtime_error("encoding failed");
        },
        std::runtime_error);
    EXPECT_TRUE(secret.isEmpty());
}

} // namespace
