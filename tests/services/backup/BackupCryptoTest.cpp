/*
 * Checks key derivation, sealing and opening from the outside. Derivation always gives the same
 * key for the same input, so it is held against a fixed key that this code did not produce.
 * Sealing gives a different result each time, so it is judged by its length, by two results
 * differing and by opening one of them again. Refused input is told apart by the code in the error
 * where the reason matters.
 */
#include "services/backup/BackupCrypto.h"

#include <gtest/gtest.h>
#include <thread>

namespace backup_crypto_test {

// Salt 0xf0…0xff, 10,000 iterations, "pässwörd": computed independently with Python's hashlib.
const QString goldenPassword = QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd");
const QByteArray goldenKey = QByteArray::fromHex("cd0920530bbabb909209b5213c6aa4435ac5adccc415bc96689fdb72123fd911");

QByteArray goldenSalt()
{
    QByteArray salt;
    // The counter is an int because an unsigned 8-bit one would wrap from 0xff to 0 and the loop
    // would never end.
    for (int byte = 0xf0; byte <= 0xff; ++byte)
        salt.append(static_cast<char>(byte));
    return salt;
}

SymmetricKey testKey()
{
    return *SymmetricKey::fromBytes(QByteArray(32, '\x5a'));
}

TEST(BackupCrypto, DerivesTheKnownKeyOnAnyThread)
{
    EXPECT_EQ(BackupCrypto::deriveKey(goldenPassword, goldenSalt(), 10000).bytes(), goldenKey);

    QByteArray otherSalt = goldenSalt();
    // One changed byte of the sixteen, 0xf3 turned into 'x', must be enough to give another key.
    otherSalt[3] = 'x';
    EXPECT_NE(BackupCrypto::deriveKey(goldenPassword, otherSalt, 10000).bytes(), goldenKey);

    // Derivation keeps no state, so workers may run it side by side.
    QByteArray first, second;
    // Each thread writes a variable of its own and both are joined before the comparison, so no
    // lock is needed.
    std::thread a([&] { first = BackupCrypto::deriveKey(goldenPassword, goldenSalt(), 10000).bytes().toByteArray(); });
    std::thread b([&] { second = BackupCrypto::deriveKey(goldenPassword, goldenSalt(), 10000).bytes().toByteArray(); });
    a.join();
    b.join();
    EXPECT_EQ(first, goldenKey);
    EXPECT_EQ(second, goldenKey);
}

TEST(BackupCrypto, ThePasswordRuleCountsUtf8Bytes)
{
    // The limit lies between seven and eight bytes. Three two-byte letters make six bytes and
    // fail, while three euro signs pass although both have three characters. An empty salt is
    // refused with the same code as a short password.
    const struct
    {
        QString password;
        QByteArray salt;
        bool accepted;
    } cases[] = {
        { QStringLiteral("1234567"), "saltsalt", false },
        { QStringLiteral("12345678"), "saltsalt", true },
        // Three characters of three bytes each: nine bytes.
        { QString::fromUtf8("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"), "saltsalt", true },
        { QString::fromUtf8("\xc3\xa4\xc3\xa4\xc3\xa4"), "saltsalt", false },
        { QStringLiteral("a long enough password"), QByteArray(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        if (c.accepted) {
            EXPECT_NO_THROW(BackupCrypto::deriveKey(c.password, c.salt, 10000));
            continue;
        }
        try {
            BackupCrypto::deriveKey(c.password, c.salt, 10000);
            ADD_FAILURE() << "accepted";
        } catch (const BackupCryptoError& error) {
            EXPECT_EQ(error.code(), BackupCryptoError::passwordTooShort);
        }
    }
}

TEST(BackupCrypto, SealsWithFreshNoncesAndBindsTheAssociatedData)
{
    const SymmetricKey key = testKey();
    EXPECT_EQ(BackupCrypto::seal({}, key).size(), 28);
    const QByteArray first = BackupCrypto::seal("same", key, "where");
    EXPECT_NE(first, BackupCrypto::seal("same", key, "where"));
    EXPECT_EQ(BackupPartOpener::open(first, key, "where"), QByteArray("same"));

    // No data, a changed last letter and a missing last letter: each must fail even though the key
    // is right.
    for (const QByteArray& otherData : { QByteArray(), QByteArray("wherf"), QByteArray("wher") }) {
        SCOPED_TRACE(otherData.toStdString());
        try {
            BackupPartOpener::open(first, key, otherData);
            ADD_FAILURE() << "opened";
        } catch (const BackupCryptoError& error) {
            EXPECT_EQ(error.code(), BackupCryptoError::wrongPassword);
        }
    }
    // One byte less than the 28 that sealing an empty text gives, so this cannot be a whole sealed
    // value.
    EXPECT_THROW(BackupPartOpener::open(first.first(27), key, "where"), BackupCryptoError);
    EXPECT_EQ(BackupCrypto::randomBytes().size(), 32);
    EXPECT_NE(BackupCrypto::randomBytes(), BackupCrypto::randomBytes());
}

} // namespace backup_crypto_test
