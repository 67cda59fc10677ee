/*
 * Exercises authenticated encryption of vault values with AES-256-GCM, from known vectors through
 * tampering and size limits to locking and concurrent key use. Two ways lead to a key:
 * encryptString and the one-argument decryptData read the process-wide slot currentVaultKey, while
 * AesGcm, AesGcmOpener and the two-argument encryptData get theirs from the caller. The fixture
 * fills that slot before a test and clears it afterwards, and several tests replace or clear it
 * midway to see which calls depend on it. Sealed values are 12 nonce bytes, the ciphertext and 16
 * tag bytes, and the fixed indexes and the number 28 in the tests follow from that.
 */
#include "vault/crypto/VaultCrypto.h"

#include "support/ErrorMatchers.h"

#include <QTemporaryFile>
#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The result of fromBytes is dereferenced unchecked, so the hex must decode to a length it
// accepts. The vectors pass 64 digits, which is 32 bytes.
SymmetricKey keyFromHex(const char* hex)
{
    return *SymmetricKey::fromBytes(QByteArray::fromHex(hex));
}

// A byte range of any size that costs no memory: a sparse file mapped into memory. Only pages
// that are touched take space.
class SparseRegion
{
public:
    // A failed open or resize leaves the pointer null and the size 0, and a failed map leaves the
    // pointer null as well. The constructor reports nothing itself, so callers must check
    // isValid() before they use bytes().
    explicit SparseRegion(qint64 size)
    {
        if (!m_file.open() || !m_file.resize(size))
            return;
        m_data = m_file.map(0, size);
        m_size = size;
    }
    bool isValid() const { return m_data != nullptr; }
    // The array borrows the mapping and copies nothing, so it must not outlive this object.
    // Changing it would detach it and really allocate its full size.
    QByteArray bytes() const { return QByteArray::fromRawData(reinterpret_cast<const char*>(m_data), m_size); }

private:
    // The mapping belongs to this file object and ends with it, so the file has to live as long as
    // the region.
    QTemporaryFile m_file;
    uchar* m_data = nullptr;
    qint64 m_size = 0;
};

class VaultCryptoTest : public ::testing::Test
{
protected:
    // The slot is global, so a fresh key per test keeps one test from opening values with a key
    // left by another.
    void SetUp() override { currentVaultKey.store(SymmetricKey::random()); }
    void TearDown() override { currentVaultKey.clear(); }
};

// AES-256-GCM vectors with a 96-bit IV and no associated data (the published GCM test cases 13
// to 15), laid out as the stored form nonce ‖ ciphertext ‖ tag.
TEST_F(VaultCryptoTest, PublishedVectorsOpenInTheStoredLayout)
{
    // The fields are hex digits. They must be lower case where they are compared with toHex(),
    // which writes lower case.
    struct Vector
    {
        const char* key;
        const char* nonce;
        const char* plaintext;
        const char* ciphertext;
        const char* tag;
    };
    const Vector vectors[] = {
        { "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
          "530f8afbc74536b9a963b4f1c4cb738b" },
        { "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
          "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919" },
        { "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
          "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0d"
          "e65"
          "7ba637b391aafd255",
          "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba"
          "7a0"
          "abcc9f662898015ad",
          "b094dac5d93471bdec1a502270e3cc6c" },
    };
    for (const auto& v : vectors) {
        // Replaces the fixture's random key, because decryptData takes its key from the slot.
        currentVaultKey.store(keyFromHex(v.key));
        // The first vector gives 12 + 0 + 16 = 28 bytes, the second 12 + 16 + 16 = 44.
        const QByteArray sealed
            = QByteArray::fromHex(v.nonce) + QByteArray::fromHex(v.ciphertext) + QByteArray::fromHex(v.tag);
        EXPECT_EQ(decryptData(sealed).toHex(), QByteArray(v.plaintext)) << v.ciphertext;
    }
}

TEST_F(VaultCryptoTest, SealingTwiceGivesTwoValuesThatBothOpen)
{
    // The dot is one QChar but two bytes in UTF-8, so a size taken from the text length would be
    // one too small: 30 characters, 31 bytes, 59 bytes sealed.
    const QString text = QStringLiteral("correct horse · battery staple");
    const QByteArray first = encryptString(text);
    const QByteArray second = encryptString(text);

    EXPECT_NE(first, second);
    // GCM loses both secrecy and authenticity when a nonce repeats under one key, so differing
    // output alone is not enough; the nonces themselves must differ.
    EXPECT_NE(first.first(12), second.first(12)) << "every seal draws a fresh nonce";
    EXPECT_EQ(first.size(), text.toUtf8().size() + 28);
    EXPECT_EQ(QString::fromUtf8(decryptData(first)), text);
    EXPECT_EQ(QString::fromUtf8(decryptData(second)), text);
}

TEST_F(VaultCryptoTest, EmptyTextSealsToNonceAndTagOnly)
{
    const QByteArray sealed = encryptString(QString());
    EXPECT_EQ(sealed.size(), 28);
    // An empty result here means success, since a failed open throws.
    EXPECT_TRUE(decryptData(sealed).isEmpty());
}

TEST_F(VaultCryptoTest, SealedBoxSplitsNonceCiphertextAndTag)
{
    const QByteArray sealed = encryptString(QStringLiteral("abc"));
    // The sealed value has 12 + 3 + 16 = 31 bytes: nonce at 0 to 11, ciphertext at 12 to 14, tag
    // at 15 to 30.
    const SealedBox box = makeSealedBox(sealed);
    EXPECT_EQ(box.nonce(), sealed.first(12));
    EXPECT_EQ(box.ciphertext(), sealed.sliced(12, 3));
    EXPECT_EQ(box.tag(), sealed.last(16));
    EXPECT_EQ(box.combined(), sealed);
}

TEST_F(VaultCryptoTest, BadInputFailsWithTheRightCase)
{
    // One byte less than the 28 that nonce and tag need, so there is no valid way to split it.
    const QByteArray shortInput(27, 'x');
    // Sealing an empty text gives exactly 28 bytes, which makes index 27 the last byte of the tag.
    QByteArray badTag = encryptString(QString());
    badTag[27] = static_cast<char>(badTag[27] ^ 0x01);
    // decryptData will use the slot's key instead. GCM cannot tell a wrong key from altered data,
    // so both end in the same error.
    const QByteArray underOtherKey = encryptData("secret", SymmetricKey::random());

    EXPECT_TRUE(throwsCase<CipherError>([&] { makeSealedBox(shortInput); }, CipherError::incorrectParameterSize));
    EXPECT_TRUE(throwsCase<CipherError>([&] { decryptData(shortInput); }, CipherError::incorrectParameterSize));
    EXPECT_TRUE(throwsCase<CipherError>([&] { decryptData(QByteArray()); }, CipherError::incorrectParameterSize));
    EXPECT_TRUE(throwsCase<CipherError>([&] { decryptData(badTag); }, CipherError::authenticationFailure));
    EXPECT_TRUE(throwsCase<CipherError>([&] { decryptData(underOtherKey); }, CipherError::authenticationFailure));
}

TEST_F(VaultCryptoTest, SizesOneCipherCallCannotTakeAreRefused)
{
    // The cipher takes a length of type int: 2 GiB and more must never be cut down to what fits.
    constexpr qint64 intRange = qint64(1) << 32;
    const qint64 largest = AesGcm::maxPlaintextSize;
    EXPECT_EQ(largest + AesGcm::overhead, std::numeric_limits<int>::max()) << "the sealed form fits one call too";

    // The region has 2^32 + 128 bytes. Cut to 32 bits, that is 128: a 100-byte value with its 28
    // bytes of nonce and tag, which would look like an ordinary size.
    SparseRegion region(intRange + AesGcm::overhead + 100);
    // Must stop the test here, because the code below builds arrays on the mapped pointer.
    ASSERT_TRUE(region.isValid());
    const QByteArray all = region.bytes();
    const QByteArray sealedSizes[] = {
        QByteArray::fromRawData(all.constData(), largest + AesGcm::overhead + 1),
        // Cut to an int, this would be a 100-byte value.
        all,
    };
    for (const QByteArray& sealed : sealedSizes) {
        SCOPED_TRACE(sealed.size());
        EXPECT_TRUE(throwsCase<CipherError>([&] { decryptData(sealed); }, CipherError::dataTooLarge));
        // Splitting and opening share one lambda, so the check holds whichever of the two steps
        // refuses the size.
        EXPECT_TRUE(throwsCase<CipherError>([&] { AesGcm::open(makeSealedBox(sealed), SymmetricKey::random()); },
                                            CipherError::dataTooLarge));
    }
    // The first size is one byte over the limit. The second would pass for 128 bytes if its length
    // were cut to an int.
    const QByteArrayView plaintexts[] = { QByteArrayView(all).first(largest + 1), QByteArrayView(all) };
    for (const QByteArrayView plaintext : plaintexts) {
        SCOPED_TRACE(plaintext.size());
        EXPECT_TRUE(throwsCase<CipherError>([&] { encryptData(plaintext, SymmetricKey::random()); },
                                            CipherError::dataTooLarge));
    }
    EXPECT_EQ(CipherError(CipherError::dataTooLarge).localizedDescription(),
              QStringLiteral("The data is too large to encrypt or decrypt in one piece (the limit is about 2 GB)."));
}

TEST_F(VaultCryptoTest, FlippingAnyBitFailsAuthentication)
{
    const QByteArray sealed = encryptString(QStringLiteral("pin 4711"));
    // The 8-byte text seals to 36 bytes, so 288 single-bit changes are tried across nonce,
    // ciphertext and tag. Bit 100, for instance, is bit 4 of byte 12, the first ciphertext byte.
    for (qsizetype bit = 0; bit < sealed.size() * 8; ++bit) {
        // The copy shares its data until the write below detaches it, so each round alters one bit
        // of the untouched original.
        QByteArray altered = sealed;
        altered[bit / 8] = static_cast<char>(altered[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_TRUE(throwsCase<CipherError>([&] { decryptData(altered); }, CipherError::authenticationFailure))
            << "bit " << bit;
    }
}

// One context opens value after value: each must start from its own nonce and tag, also right
// after a value that failed, and fail as a one-off open does.
TEST_F(VaultCryptoTest, OneOpenerOpensValueAfterValue)
{
    const SymmetricKey key = SymmetricKey::random();
    QByteArray tampered = encryptData("tampered value", key);
    // Index 14 lies past the 12 nonce bytes, so this changes the third byte of the ciphertext and
    // leaves the tag as it was.
    tampered[14] = static_cast<char>(tampered[14] ^ 0x20);
    QByteArray badTag = encryptData(QByteArray(40, 'b'), key);
    badTag[badTag.size() - 1] = static_cast<char>(badTag[badTag.size() - 1] ^ 0x01);
    struct Case
    {
        QByteArray sealed;
        std::optional<QByteArray> plaintext; // none: authentication fails
    };
    // Failing values stand between good ones so that state left by a failure would spoil the next
    // open. Plaintext lengths of 0, 15, 17 and 1000 also leave different amounts in the last
    // 16-byte block.
    const Case cases[] = {
        { encryptData("first", key), QByteArray("first") },
        { encryptData(QByteArray(), key), QByteArray() },
        { tampered, std::nullopt },
        { encryptData(QByteArray(1000, 'x'), key), QByteArray(1000, 'x') },
        { badTag, std::nullopt },
        { encryptData(QByteArray(15, 'p'), key), QByteArray(15, 'p') },
        { encryptData("under another key", SymmetricKey::random()), std::nullopt },
        { encryptData(QByteArray(17, 'q'), key), QByteArray(17, 'q') },
    };

    AesGcmOpener opener(key);
    // The second round also lets the first value follow the last one in the same context.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sealed.size());
            if (c.plaintext)
                EXPECT_EQ(opener.open(makeSealedBox(c.sealed)), *c.plaintext);
            else
                EXPECT_TRUE(throwsCase<CipherError>([&] { opener.open(makeSealedBox(c.sealed)); },
                                                    CipherError::authenticationFailure));
        }
    }
}

TEST_F(VaultCryptoTest, SealingInPlaceGivesTheStoredForm)
{
    const SymmetricKey key = SymmetricKey::random();
    for (const QByteArray& plaintext : { QByteArray(), QByteArray("x"), QByteArray(5000, 's') }) {
        // The caller leaves room for the nonce in front and the tag behind; sealInPlace fills both
        // and encrypts the middle. With 5000 bytes of text the frame has 5028.
        QByteArray frame = QByteArray(AesGcm::nonceSize, '\0') + plaintext + QByteArray(AesGcm::tagSize, '\0');
        AesGcm::sealInPlace(std::span<char>(frame.data(), static_cast<std::size_t>(frame.size())), key);
        // A byte or two can come out unchanged by chance; thousands cannot.
        if (plaintext.size() > 16) {
            EXPECT_NE(frame.sliced(AesGcm::nonceSize, plaintext.size()), plaintext) << "sealed where it stood";
        }
        EXPECT_EQ(AesGcm::open(makeSealedBox(frame), key), plaintext);
    }
    QByteArray tooShort(AesGcm::overhead - 1, '\0');
    EXPECT_TRUE(
        throwsCase<CipherError>([&] { AesGcm::sealInPlace(std::span<char>(tooShort.data(), tooShort.size()), key); },
                                CipherError::incorrectParameterSize));
}

TEST_F(VaultCryptoTest, LockedVaultRefusesWhateverTheInput)
{
    // Sealed while the key is still there, so the loop below also covers a value that would open
    // if the vault were unlocked.
    const QByteArray sealed = encryptString(QStringLiteral("x"));
    currentVaultKey.clear();

    EXPECT_FALSE(hasVaultKey());
    // The key is checked before the size: 3 bytes or none would give incorrectParameterSize in an
    // unlocked vault, but give keyMissing here.
    for (const QByteArray& input : { sealed, QByteArray(28, '\0'), QByteArray(3, 'a'), QByteArray() })
        EXPECT_TRUE(throwsCase<CryptoError>([&] { decryptData(input); }, CryptoError::keyMissing));
    EXPECT_TRUE(throwsCase<CryptoError>([&] { encryptString(QStringLiteral("x")); }, CryptoError::keyMissing));

    // Sealing under a key that the caller holds does not depend on the lock.
    const SymmetricKey own = SymmetricKey::random();
    EXPECT_EQ(AesGcm::open(makeSealedBox(encryptData("data", own)), own), QByteArray("data"));
}

TEST_F(VaultCryptoTest, TextWithoutUtf8FormFailsBeforeTheKeyIsRead)
{
    // A high surrogate without its low half has no UTF-8 encoding, so sealing it anyway would
    // store a different text from the one given.
    const QString loneSurrogate(QChar(0xD800));
    EXPECT_TRUE(throwsCase<CryptoError>([&] { encryptString(loneSurrogate); }, CryptoError::encodingFailed));
    currentVaultKey.clear();
    // Still encodingFailed with the slot empty, which fixes the order: first the conversion, then
    // the key.
    EXPECT_TRUE(throwsCase<CryptoError>([&] { encryptString(loneSurrogate); }, CryptoError::encodingFailed));
}

TEST_F(VaultCryptoTest, ReaderKeepsItsCopyAfterTheSlotIsCleared)
{
    // Taken before the clear. The value sealed next uses the same key, so this copy must open it
    // later even though the slot no longer can.
    const auto copy = currentVaultKey.load();
    const QByteArray sealed = encryptString(QStringLiteral("in flight"));
    currentVaultKey.clear();

    ASSERT_TRUE(copy);
    EXPECT_EQ(AesGcm::open(makeSealedBox(sealed), *copy), QByteArray("in flight"));
    EXPECT_TRUE(throwsCase<CryptoError>([&] { encryptString(QStringLiteral("new")); }, CryptoError::keyMissing));
}

TEST_F(VaultCryptoTest, ConcurrentReadersSeeAWholeKeyOrNone)
{
    const SymmetricKey a = SymmetricKey::random();
    const SymmetricKey b = SymmetricKey::random();
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    // Has to come before the readers start: the fixture's random key is neither a nor b, and a
    // reader that saw it would count it as torn.
    currentVaultKey.store(a);

    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        // The lambda refers to locals of this test, which is sound because the threads are joined
        // before those go out of scope.
        readers.emplace_back([&] {
            while (!stop.load()) {
                const auto key = currentVaultKey.load();
                // An empty slot is a legal sight, since the writer also clears it. Only a key that
                // equals neither a nor b counts.
                if (key && !(*key == a) && !(*key == b))
                    ++torn;
            }
        });
    }
    // Even rounds store b and odd rounds a; rounds 0, 7, 14 and so on clear the slot right after
    // storing, so readers meet replacement and removal alike.
    for (int round = 0; round < 20000; ++round) {
        currentVaultKey.store(round % 2 ? a : b);
        if (round % 7 == 0)
            currentVaultKey.clear();
    }
    // Must precede the joins, as the readers loop until they see it.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
