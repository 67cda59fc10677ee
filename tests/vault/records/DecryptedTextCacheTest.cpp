#include "vault/records/DecryptedTextCache.h"

#include "vault/crypto/VaultCrypto.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

class DecryptedTextCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { currentVaultKey.store(key); }
    void TearDown() override { currentVaultKey.clear(); }

    const SymmetricKey key = SymmetricKey::random();
    DecryptedTextCache cache;
};

TEST_F(DecryptedTextCacheTest, OpensSealedTextAndLowerCasesItForSearch)
{
    const QByteArray sealed = encryptString(QStringLiteral("Élan Bank #42 ÄÖÜ"));
    EXPECT_EQ(cache.text(sealed, QStringLiteral("legacy")), QStringLiteral("Élan Bank #42 ÄÖÜ"));
    EXPECT_EQ(cache.searchText(sealed, QStringLiteral("legacy")), QStringLiteral("élan bank #42 äöü"));
    // Independent of the locale: never the dotless i of a Turkish locale.
    EXPECT_EQ(cache.searchText(encryptString(QStringLiteral("ISTANBUL"))), QStringLiteral("istanbul"));
}

TEST_F(DecryptedTextCacheTest, AbsentOrEmptyBytesGiveTheFallbackAndCacheNothing)
{
    for (const std::optional<QByteArray>& sealed : { std::optional<QByteArray>(), std::optional(QByteArray()) }) {
        EXPECT_EQ(cache.text(sealed, QStringLiteral("Légacy")), QStringLiteral("Légacy"));
        EXPECT_EQ(cache.searchText(sealed, QStringLiteral("Légacy")), QStringLiteral("légacy"));
    }
    // Without a vault key nothing is opened, so a fallback path that cached nothing still works.
    currentVaultKey.clear();
    EXPECT_EQ(cache.text(std::nullopt, QStringLiteral("x")), QStringLiteral("x"));
}

TEST_F(DecryptedTextCacheTest, BytesThatDoNotOpenReadEmptyAndAreNotOpenedAgain)
{
    const SymmetricKey other = SymmetricKey::random();
    const QByteArray foreign = encryptData(QByteArray("Other vault"), other);
    const QByteArray notUtf8 = encryptData(QByteArray("\xff\xfe bad", 6), key);
    const QByteArray damaged = QByteArray("short");

    for (const QByteArray& sealed : { foreign, notUtf8, damaged }) {
        EXPECT_EQ(cache.text(sealed, QStringLiteral("fallback")), QString());
        EXPECT_EQ(cache.searchText(sealed, QStringLiteral("fallback")), QString());
    }
    // Had it been opened again, the other key would now succeed.
    currentVaultKey.store(other);
    EXPECT_EQ(cache.text(foreign), QString());
    EXPECT_EQ(cache.searchText(foreign), QString());

    cache.removeAll();
    EXPECT_EQ(cache.text(foreign), QStringLiteral("Other vault"));
    EXPECT_EQ(cache.searchText(foreign), QStringLiteral("other vault"));
}

TEST_F(DecryptedTextCacheTest, AReadWhileLockedIsNotRemembered)
{
    const QByteArray sealed = encryptString(QStringLiteral("Passport"));
    currentVaultKey.clear();
    EXPECT_EQ(cache.text(sealed), QString());
    EXPECT_EQ(cache.searchText(sealed), QString());

    currentVaultKey.store(key);
    EXPECT_EQ(cache.text(sealed), QStringLiteral("Passport"));
    EXPECT_EQ(cache.searchText(sealed), QStringLiteral("passport"));
}

TEST_F(DecryptedTextCacheTest, HitsAreServedFromTheCacheUntilRemoveAll)
{
    const QByteArray sealed = encryptString(QStringLiteral("Visa"));
    EXPECT_EQ(cache.searchText(sealed), QStringLiteral("visa"));
    // Served from memory even once the vault locks; the owner empties the cache on lock.
    currentVaultKey.clear();
    EXPECT_EQ(cache.text(sealed), QStringLiteral("Visa"));
    EXPECT_EQ(cache.searchText(sealed), QStringLiteral("visa"));

    cache.removeAll();
    EXPECT_EQ(cache.text(sealed), QString());
    EXPECT_EQ(cache.searchText(sealed), QString());
}

TEST_F(DecryptedTextCacheTest, TextsLargerThanTheLimitAreReturnedWithoutBeingKept)
{
    const QString big(DecryptedTextCache::costLimit + 1, QLatin1Char('A'));
    const QByteArray sealed = encryptString(big);
    EXPECT_EQ(cache.text(sealed), big);
    EXPECT_EQ(cache.searchText(sealed).size(), big.size());
    currentVaultKey.clear();
    EXPECT_EQ(cache.text(sealed), QString());
}

TEST_F(DecryptedTextCacheTest, ReadsInAnyOrderGiveEachFieldItsOwnText)
{
    std::vector<QByteArray> sealed;
    for (int i = 0; i < 50; ++i)
        sealed.push_back(encryptString(QStringLiteral("Title %1").arg(i)));
    for (const QByteArray& bytes : sealed)
        cache.text(bytes);
    // Forwards, backwards, every other one, and copies of the bytes that share nothing.
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        order.push_back(i);
    for (int i = 49; i >= 0; --i)
        order.push_back(i);
    for (int i = 0; i < 50; i += 2)
        order.push_back(i);
    for (const int i : order) {
        EXPECT_EQ(cache.text(sealed[i]), QStringLiteral("Title %1").arg(i));
        EXPECT_EQ(cache.searchText(sealed[i]), QStringLiteral("title %1").arg(i));
        const QByteArray copy(sealed[i].constData(), sealed[i].size());
        EXPECT_EQ(cache.searchText(copy), QStringLiteral("title %1").arg(i));
    }
    EXPECT_EQ(cache.count(), 50);
}

TEST_F(DecryptedTextCacheTest, RawBytesThatChangeInPlaceAreReadByTheirContent)
{
    const QByteArray before = encryptString(QStringLiteral("Before"));
    const QByteArray first = encryptString(QStringLiteral("First"));
    const QByteArray second = encryptString(QStringLiteral("Other"));
    ASSERT_EQ(first.size(), second.size());
    QByteArray buffer = first;
    buffer.detach();
    const QByteArray raw = QByteArray::fromRawData(buffer.constData(), buffer.size());
    // The same reading order twice, so that the raw array's place is the one tried first.
    EXPECT_EQ(cache.text(before), QStringLiteral("Before"));
    EXPECT_EQ(cache.searchText(raw), QStringLiteral("first"));

    std::memcpy(buffer.data(), second.constData(), static_cast<size_t>(second.size()));
    EXPECT_EQ(cache.text(before), QStringLiteral("Before"));
    EXPECT_EQ(cache.text(raw), QStringLiteral("Other"));
    EXPECT_EQ(cache.text(before), QStringLiteral("Before"));
    EXPECT_EQ(cache.searchText(raw), QStringLiteral("other"));
    EXPECT_EQ(cache.text(first), QStringLiteral("First"));
}

TEST_F(DecryptedTextCacheTest, KeptTextStaysUnderTheLimitAndRecentlyReadTextStaysLongest)
{
    // Twelve texts of an eighth of the limit each cannot all stay.
    const qsizetype length = DecryptedTextCache::costLimit / 8;
    std::vector<QByteArray> sealed;
    for (int i = 0; i < 12; ++i)
        sealed.push_back(encryptString(QString(length, QChar(u'A' + i))));
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(cache.searchText(sealed[i]), QString(length, QChar(u'a' + i)));
        EXPECT_LE(cache.plainCost(), DecryptedTextCache::costLimit);
        EXPECT_LE(cache.searchableCost(), DecryptedTextCache::searchableCostLimit);
        // The first text is read again all along, so it is never the one to go.
        EXPECT_EQ(cache.text(sealed[0]), QString(length, QChar(u'A')));
    }
    EXPECT_LT(cache.plainCost(), 12 * length);

    // What was kept is served without the key; what was evicted opens again once the key is back.
    currentVaultKey.clear();
    EXPECT_EQ(cache.text(sealed[0]), QString(length, QChar(u'A')));
    EXPECT_EQ(cache.text(sealed[11]), QString(length, QChar(u'L')));
    EXPECT_EQ(cache.text(sealed[1]), QString());
    currentVaultKey.store(key);
    EXPECT_EQ(cache.text(sealed[1]), QString(length, QChar(u'B')));
}

TEST_F(DecryptedTextCacheTest, ASearchPastTheRowsLimitKeepsEveryLowerCasedText)
{
    // More text than the limit of opened texts, as the fields of a large list: every search reads
    // them all again, so none may be pushed out by the next.
    const qsizetype length = 1024;
    const int count = int(DecryptedTextCache::costLimit / length) * 3 / 2;
    std::vector<QByteArray> sealed;
    for (int i = 0; i < count; ++i)
        sealed.push_back(encryptString(QStringLiteral("Field %1 ").arg(i).leftJustified(length, QLatin1Char('X'))));
    for (const QByteArray& bytes : sealed)
        cache.searchText(bytes);
    // Rows read while scrolling, beyond the limit too.
    for (const QByteArray& bytes : sealed)
        cache.text(bytes);
    EXPECT_LE(cache.plainCost(), DecryptedTextCache::costLimit);

    // Without the key only what stayed can be read.
    currentVaultKey.clear();
    for (int i = 0; i < count; ++i) {
        const QString expected = QStringLiteral("field %1 ").arg(i).leftJustified(length, QLatin1Char('x'));
        ASSERT_EQ(cache.searchText(sealed[std::size_t(i)]), expected) << i;
    }
}

TEST_F(DecryptedTextCacheTest, ACacheSmallerThanTheTextsStillGivesEveryText)
{
    // Limits of a few texts each: reads in any order keep evicting, yet each read is right.
    DecryptedTextCache small(4096, 4096);
    std::vector<QByteArray> sealed;
    for (int i = 0; i < 100; ++i)
        sealed.push_back(encryptString(QStringLiteral("Title %1 ").arg(i).leftJustified(200, QLatin1Char('Z'))));
    for (int pass = 0; pass < 3; ++pass) {
        for (int k = 0; k < 100; ++k) {
            const int i = pass == 1 ? 99 - k : (k * 37 + pass) % 100;
            EXPECT_EQ(small.searchText(sealed[std::size_t(i)]),
                      QStringLiteral("title %1 ").arg(i).leftJustified(200, QLatin1Char('z')));
            EXPECT_EQ(small.text(sealed[std::size_t(i)]),
                      QStringLiteral("Title %1 ").arg(i).leftJustified(200, QLatin1Char('Z')));
            EXPECT_LE(small.plainCost(), 4096);
            EXPECT_LE(small.searchableCost(), 4096);
        }
    }
}

} // namespace

// Texts opened on a worker are kept as a search would have kept them, those that do not open
// included, and none is opened again on the owner's thread.
TEST_F(DecryptedTextCacheTest, TextsOpenedElsewhereServeTheSearchAsItsOwnWould)
{
    const QByteArray title = encryptString(QStringLiteral("Élan Bank"));
    const QByteArray body = encryptString(QStringLiteral("ISTANBUL"));
    const QByteArray foreign = encryptData(QByteArray("Other vault"), SymmetricKey::random());
    const QByteArray notUtf8 = encryptData(QByteArray("\xff\xfe bad", 6), key);
    const QByteArray damaged = QByteArray("short");
    const std::atomic<bool> stop = false;

    std::vector<DecryptedTextCache::OpenedText> opened
        = DecryptedTextCache::openSearchable({ title, body, foreign, notUtf8, damaged }, stop);
    ASSERT_EQ(opened.size(), 5u);
    cache.keepSearchable(std::move(opened));
    EXPECT_EQ(cache.count(), 5);
    EXPECT_TRUE(cache.hasSearchable(title));
    EXPECT_EQ(cache.searchableCost(), qsizetype(QByteArray("élan bank").size() + 8));

    // Locked, so that a text opened here would come back empty.
    currentVaultKey.clear();
    EXPECT_EQ(cache.searchText(title), QStringLiteral("élan bank"));
    EXPECT_EQ(cache.searchText(body), QStringLiteral("istanbul"));
    for (const QByteArray& sealed : { foreign, notUtf8, damaged })
        EXPECT_EQ(cache.searchText(sealed, QStringLiteral("fallback")), QString());
}

// Told to stop, or locked: nothing is opened, and nothing is taken for bytes that do not open.
TEST_F(DecryptedTextCacheTest, OpeningElsewhereStopsWithTheKeyOrWhenTold)
{
    std::vector<QByteArray> sealed;
    for (int i = 0; i < 200; ++i)
        sealed.push_back(encryptString(QStringLiteral("Text %1").arg(i)));
    std::atomic<bool> stop = true;
    EXPECT_TRUE(DecryptedTextCache::openSearchable(sealed, stop).empty());
    stop = false;
    currentVaultKey.clear();
    EXPECT_TRUE(DecryptedTextCache::openSearchable(sealed, stop).empty());

    currentVaultKey.store(key);
    std::vector<DecryptedTextCache::OpenedText> opened = DecryptedTextCache::openSearchable(sealed, stop);
    EXPECT_EQ(opened.size(), sealed.size());
    EXPECT_EQ(opened[7].searchable, QStringLiteral("text 7"));
}
