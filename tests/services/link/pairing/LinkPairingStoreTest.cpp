/*
 * Checks how LinkPairingStore keeps paired devices as JSON items in a keychain. One group runs
 * against a real keyring daemon and covers order, replacement, removal, foreign items and a locked
 * keyring. Another uses a fake keychain to provoke failures and count the calls that reach it. The
 * last group tests encode() and decode() on their own, without a keychain.
 */
#include "services/link/pairing/LinkPairingStore.h"

#include "common/Json.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "support/ErrorMatchers.h"
#include "support/FakeKeychain.h"
#include "support/KeyringDaemon.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

const QString pairingService = QStringLiteral("net.holmvarde.Moravelle-Mac.link-pairing");

// The identifier is derived from the number alone, so two calls with the same number mean the same
// device even when the times differ. Tests rely on this to remove a device they saved earlier.
PairedDevice phone(int number, double pairedAt)
{
    PairedDevice device;
    device.id = QUuid::createUuidV5(QUuid(), QString::number(number));
    device.name = QStringLiteral("Phone %1").arg(number);
    device.platform = QStringLiteral("iOS");
    device.secret = LinkSecret(QByteArray(LinkSecret::size, char(number)));
    device.pairedAt = Timestamp::fromReferenceSeconds(pairedAt);
    return device;
}

QStringList names(const QList<PairedDevice>& devices)
{
    QStringList result;
    for (const PairedDevice& device : devices)
        result.append(device.name);
    return result;
}

// A real keyring daemon on a bus of its own, with an empty, unlocked login keyring.
class LinkPairingStoreTest : public ::testing::Test
{
protected:
    // A daemon that cannot be used here skips the test, whereas one that should start and does not
    // fails it.
    void SetUp() override
    {
        if (!daemon.skipReason.isEmpty())
            GTEST_SKIP() << daemon.skipReason.toStdString();
        ASSERT_TRUE(daemon.start()) << daemon.error.toStdString();
    }

    // Writes bytes past the store's own encoder, to plant items the store would not produce. A
    // failed assertion leaves only this helper, not the calling test.
    void addRaw(const QString& account, const QByteArray& value)
    {
        ASSERT_EQ(keychain->add({ pairingService, account, std::nullopt }, value, KeychainAccess::unrestricted),
                  KeychainStatus::success);
    }

    // The order of the members matters: the store is built from the keychain, and the daemon,
    // declared first, is destroyed after both.
    KeyringDaemon daemon;
    std::shared_ptr<SecretServiceKeychain> keychain
        = std::make_shared<SecretServiceKeychain>(QStringLiteral("TEAM.example.group"));
    LinkPairingStore store { pairingService, keychain };
};

TEST_F(LinkPairingStoreTest, LoadsEveryPairingEarliestFirstAsItWasSaved)
{
    // An empty keyring is a success without devices, not a failure.
    LinkPairingStore::Loaded loaded = store.load();
    EXPECT_EQ(loaded.status, KeychainStatus::success);
    EXPECT_TRUE(loaded.devices.isEmpty());

    // Fractions finer than a millisecond, which a round trip through a date type would lose.
    const PairedDevice late = phone(3, 300.000123456789);
    const PairedDevice early = phone(1, 100.5);
    const PairedDevice middle = phone(2, 200.987654321);
    // Saved out of order, so the sorted result below cannot come from the order of saving.
    for (const PairedDevice& device : { late, early, middle })
        store.save(device);
    // Another service's pairing is not this store's.
    LinkPairingStore(pairingService + QStringLiteral(".other"), keychain).save(phone(4, 50));

    loaded = store.load();
    EXPECT_EQ(loaded.status, KeychainStatus::success);
    EXPECT_EQ(loaded.devices, (QList<PairedDevice> { early, middle, late }));
}

TEST_F(LinkPairingStoreTest, EqualTimesKeepTheKeyringsOrder)
{
    for (int number : { 1, 2, 3, 4 })
        store.save(phone(number, 100));
    // Saved last but paired earliest, so it has to move ahead of the four with equal times.
    store.save(phone(5, 99));

    QStringList keyringOrder;
    // The order in which the keyring returns items is not assumed but read here, past the store.
    // Phone 5 is left out of the list because its time is 99.
    for (const QByteArray& value : keychain->readAll(pairingService).values) {
        const std::optional<PairedDevice> device = LinkPairingStore::decode(value);
        ASSERT_TRUE(device);
        if (device->pairedAt.referenceSeconds() == 100)
            keyringOrder.append(device->name);
    }
    // Holds only if the store's sort leaves devices with equal times in the order they were read.
    EXPECT_EQ(names(store.load().devices), QStringList { QStringLiteral("Phone 5") } + keyringOrder);
}

TEST_F(LinkPairingStoreTest, ItemsThatAreNotRecordsAreLeftOut)
{
    const PairedDevice kept = phone(1, 100);
    store.save(kept);
    // One item lacks the date, the next has a secret that is not Base64, and the third is no JSON
    // at all.
    addRaw(QStringLiteral("NO-DATE"),
           R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Old","platform":"iOS",)"
           R"("secret":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})");
    addRaw(QStringLiteral("BAD-SECRET"),
           R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Old",)"
           R"("platform":"iOS","secret":"not Base64!","pairedAt":50})");
    addRaw(QStringLiteral("NOT-JSON"), "\x01\x02\xff");

    const LinkPairingStore::Loaded loaded = store.load();
    // Unreadable items are dropped without turning the load into a failure, so one of them does
    // not hide the valid pairings.
    EXPECT_EQ(loaded.status, KeychainStatus::success);
    EXPECT_EQ(loaded.devices, QList<PairedDevice> { kept });
}

TEST_F(LinkPairingStoreTest, SavingAgainReplacesTheOneItemOfTheDevice)
{
    PairedDevice device = phone(1, 100);
    store.save(device);
    // Only the name and platform change. The identifier stays, and the item is found by it.
    device.name = QStringLiteral("Renamed");
    device.platform = QStringLiteral("iPadOS");
    store.save(device);

    const KeychainReadAllResult items = keychain->readAll(pairingService);
    ASSERT_EQ(items.values.size(), 1);
    EXPECT_EQ(LinkPairingStore::decode(items.values.front()), device);
    // Reads through the query the store itself uses for the device, which shows that the single
    // item is filed under it.
    EXPECT_EQ(keychain->read(store.query(device), nullptr).value, items.values.front())
        << "the item is the device's, under its upper-case id";
    EXPECT_EQ(store.load().devices, QList<PairedDevice> { device });
}

TEST_F(LinkPairingStoreTest, RemovingReportsNothingForAMissingItemAndRemoveAllEmptiesTheService)
{
    // Nothing was saved yet: removing a device that is absent counts as success.
    EXPECT_EQ(store.remove(phone(9, 1)), KeychainStatus::success);

    for (int number : { 1, 2, 3 })
        store.save(phone(number, number));
    // A second store on the same keychain, differing only in its service name; its pairing has to
    // survive removeAll() below.
    const LinkPairingStore other(pairingService + QStringLiteral(".other"), keychain);
    other.save(phone(4, 4));

    EXPECT_EQ(store.remove(phone(2, 2)), KeychainStatus::success);
    EXPECT_EQ(names(store.load().devices), (QStringList { QStringLiteral("Phone 1"), QStringLiteral("Phone 3") }));

    EXPECT_EQ(store.removeAll(), KeychainStatus::success);
    const LinkPairingStore::Loaded loaded = store.load();
    EXPECT_EQ(loaded.status, KeychainStatus::success);
    EXPECT_TRUE(loaded.devices.isEmpty());
    // Emptying a service that is already empty succeeds too.
    EXPECT_EQ(store.removeAll(), KeychainStatus::success);
    EXPECT_EQ(names(other.load().devices), QStringList { QStringLiteral("Phone 4") });
}

// Locked, the keyring never reads as "no pairings", and a save that cannot happen leaves the item
// as it was.
TEST_F(LinkPairingStoreTest, ALockedKeyringIsNotAnEmptyOne)
{
    const PairedDevice device = phone(1, 100);
    store.save(device);
    ASSERT_TRUE(daemon.lockLoginCollection());

    LinkPairingStore::Loaded loaded = store.load();
    // The device list is empty here as well, so a caller has to look at the status to tell a
    // locked keyring from one without pairings.
    EXPECT_EQ(loaded.status, KeychainStatus::interactionNotAllowed);
    EXPECT_TRUE(loaded.devices.isEmpty());
    PairedDevice renamed = device;
    renamed.name = QStringLiteral("Renamed");
    // Nobody answers the keyring's unlock prompt here.
    EXPECT_TRUE(throwsCase<KeychainError>([&] { store.save(renamed); }, KeychainError::userCanceled));

    // Opened again with its password.
    daemon.stop();
    // The same keychain and store objects are used after the restart, so they have to work with
    // the newly started daemon.
    ASSERT_TRUE(daemon.start()) << daemon.error.toStdString();
    loaded = store.load();
    EXPECT_EQ(loaded.status, KeychainStatus::success);
    // Still the device under its first name, which proves that the refused save changed nothing.
    EXPECT_EQ(loaded.devices, QList<PairedDevice> { device });
}

// What the store does with the keyring's answers, on the fake.
TEST(LinkPairingStoreFailureTest, ASaveThatFailsAddsNothing)
{
    const auto keychain = std::make_shared<FakeKeychain>();
    const LinkPairingStore store(pairingService, keychain);

    // From here on the fake answers with this status until it is reset.
    keychain->failure = KeychainStatus::internalFailure;
    EXPECT_TRUE(throwsCase<KeychainError>([&] { store.save(phone(1, 1)); }, KeychainError::internalFailure));
    // A save first tries to update the item and adds one only when the update finds none. Another
    // failure ends it after that single update.
    EXPECT_EQ(keychain->updates, 1);
    EXPECT_EQ(keychain->adds, 0) << "only a missing item is added";
    EXPECT_EQ(store.load().status, KeychainStatus::internalFailure);
    EXPECT_EQ(store.remove(phone(1, 1)), KeychainStatus::internalFailure);

    keychain->failure.reset();
    EXPECT_TRUE(
        throwsCase<Json::JsonError>([&] { store.save(phone(1, std::nan(""))); }, Json::JsonError::nonFiniteNumber));
    // JSON has no form for NaN, so encoding throws before the keychain is called. The count is
    // still 1 from the first save.
    EXPECT_EQ(keychain->updates, 1) << "the keychain is not touched";
    EXPECT_TRUE(keychain->items.empty());
}

// Here the secret is standard Base64 with its padding, unlike the URL-safe form in a pairing code.
TEST(LinkPairingStoreJsonTest, EncodesTheFiveKeysCompactly)
{
    PairedDevice device;
    device.id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    device.name = QStringLiteral("Ana’s phone");
    device.platform = QStringLiteral("iOS");
    QByteArray secret;
    for (int i = 0; i < 32; ++i)
        secret.append(char(i));
    device.secret = LinkSecret(secret);
    device.pairedAt = Timestamp::fromReferenceSeconds(756543210.123456789);

    const QByteArray json = LinkPairingStore::encode(device);
    const nlohmann::json parsed = nlohmann::json::parse(json.toStdString());
    // Comparing parsed values leaves the order of the members open.
    EXPECT_EQ(parsed,
              nlohmann::json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Ana’s phone",)"
                                    R"("platform":"iOS","secret":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",)"
                                    R"("pairedAt":756543210.123456789})"));
    EXPECT_EQ(parsed["pairedAt"].get<double>(), 756543210.123456789) << "every bit of the fraction";
    // dump() without an indent writes no spaces, so an equal length means that the encoder adds
    // none either, in whatever order its members stand.
    EXPECT_EQ(json.size(), qsizetype(parsed.dump().size())) << "compact";
}

TEST(LinkPairingStoreJsonTest, DecodingNeedsEveryKeyWithItsType)
{
    const QUuid id = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    const QByteArray secret = QByteArray::fromBase64("AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=");
    // Each case's members, with name, platform and secret in place of $; no time for a refused one.
    struct Case
    {
        const char* name;
        const char* members;
        std::optional<double> pairedAt;
    };
    // Shows that the identifier may be in lower case, that whole and negative times are fine and
    // that unknown keys are ignored. A key that is missing, null or of another type refuses the
    // record, as do braces around the identifier.
    const Case cases[] = {
        { "all five", R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",$,"pairedAt":12.75)", 12.75 },
        { "lower-case id", R"("id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f",$,"pairedAt":12.75)", 12.75 },
        { "whole seconds", R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",$,"pairedAt":12)", 12.0 },
        { "keys beyond", R"("extra":{"x":[1]},"pairedAt":-3.5,$,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")", -3.5 },
        { "no id", R"($,"pairedAt":12.75)", std::nullopt },
        { "no pairedAt", R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",$)", std::nullopt },
        { "null pairedAt", R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",$,"pairedAt":null)", std::nullopt },
        { "pairedAt text", R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",$,"pairedAt":"12.75")", std::nullopt },
        { "id number", R"("id":12,$,"pairedAt":12.75)", std::nullopt },
        { "id braces", R"("id":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",$,"pairedAt":12.75)", std::nullopt },
    };
    const QByteArray rest = R"("name":"Ana","platform":"iOS","secret":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the common members in place of "$" and adds the outer braces; "all five" thus
        // becomes a complete object.
        const std::optional<PairedDevice> device
            = LinkPairingStore::decode("{" + QByteArray(c.members).replace("$", rest) + "}");
        // An expected time means that the record must decode, and none that it must be refused.
        // Ending the test on a mismatch also guards the access to pairedAt below.
        ASSERT_EQ(device.has_value(), c.pairedAt.has_value());
        if (device) {
            EXPECT_EQ(device->id, id);
            EXPECT_EQ(device->name, u"Ana");
            EXPECT_EQ(device->platform, u"iOS");
            EXPECT_EQ(device->secret.data(), secret);
            EXPECT_EQ(device->pairedAt.referenceSeconds(), *c.pairedAt);
        }
    }

    // The other members, one fault at a time, beside texts that are no object.
    const QByteArray good = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Ana","platform":"iOS",)"
                            R"("secret":"AAEC","pairedAt":1})";
    // The unchanged text has to decode first, or the refusals below would prove nothing. Its
    // secret "AAEC" is just three bytes, so decoding does not depend on the secret's length.
    ASSERT_TRUE(LinkPairingStore::decode(good));
    // Each pair names a member and what replaces it. The removed members take their comma along,
    // so the text stays valid JSON and only the missing key can be the reason for refusal.
    const std::pair<const char*, const char*> faults[] = {
        { R"("name":"Ana",)", "" },
        { R"("platform":"iOS",)", "" },
        { R"("secret":"AAEC",)", "" },
        { R"("name":"Ana")", R"("name":7)" },
        { R"("platform":"iOS")", R"("platform":null)" },
        { R"("secret":"AAEC")", R"("secret":[0])" },
        // Unpadded, URL-safe, broken by a line, not Base64 at all.
        { R"("secret":"AAEC")", R"("secret":"AAECAw")" },
        { R"("secret":"AAEC")", R"("secret":"-_8A")" },
        { R"("secret":"AAEC")", R"("secret":"AAEC\nAAEC")" },
        { R"("secret":"AAEC")", R"("secret":"not Base64!")" },
    };
    for (const auto& [member, replacement] : faults) {
        const QByteArray text = QByteArray(good).replace(member, replacement);
        SCOPED_TRACE(text.toStdString());
        // If the member were not found, replace() would leave the text as it was and the case
        // would test nothing.
        ASSERT_NE(text, good);
        EXPECT_FALSE(LinkPairingStore::decode(text));
    }
    // An array, a bare null, no text at all and an object cut off before its closing brace.
    for (const QByteArray text : { "[]", "null", "", R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")" }) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(LinkPairingStore::decode(text));
    }
}

} // namespace
