/*
 * Checks how a link secret turns into everything both devices must agree on. A secret is built
 * from raw bytes, a label goes into derive, and the hex of the result is compared with fixed
 * strings, so a change in the derivation or in a label text shows up here. The service name is
 * then checked as a shortened form of one of those derived values. The last tests treat the secret
 * as a value: it can key a hash table, and copies of it live and die independently.
 */
#include "services/link/pairing/LinkSecret.h"

#include "services/link/pairing/LinkProtocol.h"

#include <QHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

namespace linksecrettest {

// The bytes 00 to 1f, the secret of the protocol's test vectors.
LinkSecret counting()
{
    return LinkSecret(QByteArray::fromHex("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0"));
}

} // namespace linksecrettest

TEST(LinkSecretTest, EmptyLabelGivesTheRfcTestCaseWithoutSaltOrInfo)
{
    // The input has 22 bytes, not 32, and the expected hex is the first 32 bytes of the longer
    // HKDF-SHA256 output published for that case.
    const LinkSecret secret(QByteArray(22, '\x0b'));

    EXPECT_EQ(secret.derive({}).toHex(), "8da34c0ed027dc08cbc8dec51f5c929ec2702fe9913fb0ad899c52a69bfe1b0b");
}

// The values the phone computes from the same secret; they pin the label texts as well.
TEST(LinkSecretTest, EachLabelGivesTheProtocolVector)
{
    struct Case
    {
        std::string_view label;
        QByteArray hex;
    };
    const Case cases[] = {
        { LinkProtocol::serviceNameLabel, "7fd2f10a44799907febdef8ae64d238d0f9c37efa6a342f7ad5fbeb2bcf3dfd0" },
        { LinkProtocol::tlsKeyLabel, "379415d347313490a83cb5b06a87469ec80860482bd56eb4fd7e2f5e5c21daa7" },
        { LinkProtocol::archivePasswordLabel, "fc8372ad499b49852f1a71e87bc2e3f634e11b63dacf4061ec43193928601c71" },
        { LinkProtocol::proximityLabel, "c36018a7ad58147c9f6447338eaec4a094847d4ac30ead4a2181fe7217c1a9dc" },
    };
    const LinkSecret secret = linksecrettest::counting();
    QByteArray otherBytes = secret.data();
    // Only the last byte differs, 1f becoming 20, so a derivation that ignored the tail of the
    // secret would fail the inequality below.
    otherBytes[31] = '\x20';
    const LinkSecret other(otherBytes);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(secret.derive(c.label).toHex(), c.hex);
        EXPECT_EQ(secret.derive(c.label).toHex(), c.hex) << "the same again";
        EXPECT_NE(other.derive(c.label).toHex(), c.hex) << "another secret, other values";
    }
    EXPECT_EQ(LinkProtocol::pskIdentity, "moravelle-link");
    EXPECT_EQ(LinkProtocol::serviceType, "_moravelle-xfer._tcp");
}

TEST(LinkSecretTest, ServiceNameIsTwelveLowerCaseDigitsOfTheDerivation)
{
    // The twelve digits are the first six bytes of the service name vector above: 7fd2f10a4479 out
    // of 7fd2f10a44799907 and so on.
    EXPECT_EQ(linksecrettest::counting().serviceName(), QStringLiteral("Moravelle-7fd2f10a4479"));

    const QRegularExpression form(QStringLiteral("^Moravelle-[0-9a-f]{12}$"));
    for (const char fill : { '\0', '\x7f', '\xff' }) {
        const QString name = LinkSecret(QByteArray(32, fill)).serviceName();
        EXPECT_TRUE(form.match(name).hasMatch()) << name.toStdString();
    }
}

TEST(LinkSecretTest, HexEncodingIsTwoLowerCaseDigitsPerByte)
{
    // The leading zero byte must keep both its digits; a conversion by way of a number would give
    // "ab".
    EXPECT_EQ(hexEncoded(QByteArray::fromHex("00ab")), QStringLiteral("00ab"));
    EXPECT_EQ(hexEncoded(QByteArray::fromHex("ff107f0a")), QStringLiteral("ff107f0a"));
    EXPECT_EQ(hexEncoded({}), QString());
}

TEST(LinkSecretTest, SecretsKeyTablesByTheirBytes)
{
    QHash<LinkSecret, int> ports;
    ports.insert(linksecrettest::counting(), 5000);
    ports.insert(LinkSecret(QByteArray(32, '\x01')), 5001);

    // The lookup builds a new secret, so hash and equality have to depend on the bytes and not on
    // the object.
    EXPECT_EQ(ports.value(linksecrettest::counting()), 5000);
    EXPECT_EQ(ports.value(LinkSecret(QByteArray(32, '\x01'))), 5001);
    EXPECT_FALSE(ports.contains(LinkSecret(QByteArray(32, '\x02'))));
}

TEST(LinkSecretTest, ACopyGoingAwayLeavesTheOtherIntact)
{
    const LinkSecret kept = linksecrettest::counting();
    {
        // All three objects end with this block. If a destructor cleared bytes that are still
        // shared with the original, the comparison after the block would fail.
        const LinkSecret copy = kept;
        LinkSecret moved = copy;
        LinkSecret target(std::move(moved));
    }

    EXPECT_EQ(kept, linksecrettest::counting());
}

} // namespace
