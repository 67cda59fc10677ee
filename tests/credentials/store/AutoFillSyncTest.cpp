#include "credentials/store/AutoFillSync.h"

#include "common/UuidText.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "credentials/autofill/SealedCredentialIdentityStore.h"
#include "platform/paths/AppPaths.h"
#include "support/ErrorMatchers.h"
#include "support/FakeCredentialIdentityStore.h"
#include "support/TestFiles.h"
#include "vault/crypto/AesGcm.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString totpURI = QStringLiteral("otpauth://totp/Mail:me?secret=JBSWY3DPEHPK3PXP&issuer=Mail");

// Runs the main-thread tasks that are already due (the identity replacements).
void runPendingTasks()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Waits for an enable to end: the host is asked off the main thread.
void finish(const QFuture<void>& future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }));
}

struct Login
{
    QString service;
    QString username;
    std::optional<QString> password;
    std::optional<QString> totp = std::nullopt;
    bool deleted = false;
    // Sealed under another key: the password cannot be opened.
    bool foreignPassword = false;
};

// A data folder of the test's own, set before anything reads it and put back afterwards.
class DataHome
{
public:
    DataHome()
        : m_old(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    }
    ~DataHome() { qputenv("XDG_DATA_HOME", m_old); }

private:
    QTemporaryDir m_home;
    QByteArray m_old;
};

class AutoFillSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        currentVaultKey.store(key);
        identityStore->enabled = true;
    }
    void TearDown() override { currentVaultKey.clear(); }

    std::shared_ptr<PassItem> add(const Login& login, ModelContainer* into = nullptr)
    {
        const auto field = [](const QString& text) { return encryptString(text); };
        QByteArray password;
        if (login.password)
            password = login.foreignPassword ? encryptData(login.password->toUtf8(), SymmetricKey::random())
                                             : field(*login.password);
        std::optional<QByteArray> totp;
        if (login.totp)
            totp = field(*login.totp);
        auto item = std::make_shared<PassItem>(field(login.service), field(QString()), field(login.username), password,
                                               field(QString()), totp);
        if (login.deleted)
            item->deletedAt = Clock::now();
        auto& context = (into ? into : container.get())->mainContext();
        context.insert(item);
        context.save();
        return item;
    }

    QString storeDir() const { return AutoFillSharedStore().directory(); }
    QString snapshotPath() const { return storeDir() + QLatin1String("/credentials.enc"); }
    QString domainsPath() const { return storeDir() + QLatin1String("/domains.enc"); }
    bool sharedFlag() const { return AutoFillSharedStore().defaults().boolean(AutoFillSharedStore::enabledKey); }

    Json::Value openSnapshot() const
    {
        return Json::decode(AesGcm::open(SealedBox::fromCombined(readFile(snapshotPath())), key));
    }

    // Waits until a snapshot is on disk whose first credential has `value` under `field`.
    bool waitForFirstCredential(const char* field, const char* value) const
    {
        return QTest::qWaitFor(
            [&] {
                try {
                    return openSnapshot()["credentials"][0][field] == value;
                } catch (const std::exception&) {
                    return false; // not written yet
                }
            },
            5000);
    }

    // Turns AutoFill on with the container set and the identity store on.
    void turnOn()
    {
        sync.start(container);
        finish(sync.enable());
        runPendingTasks();
        ASSERT_TRUE(sync.isEnabled());
    }

    DataHome m_home;
    SymmetricKey key = SymmetricKey::random();
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    std::shared_ptr<FakeCredentialIdentityStore> identityStore = std::make_shared<FakeCredentialIdentityStore>();
    AutoFillSync sync { identityStore };
};

TEST_F(AutoFillSyncTest, SnapshotHoldsEveryUsableLoginAndSuggestionsForThoseWithADomain)
{
    const auto github = add({ QStringLiteral("github"), QStringLiteral("me"), QStringLiteral("pw1"), totpURI });
    const auto ebay = add({ QStringLiteral("ebay"), QString(), QStringLiteral("pw2"), totpURI });
    const auto bank = add({ QStringLiteral("my little bank"), QStringLiteral("acct"), QStringLiteral(" ") });
    const auto site
        = add({ QStringLiteral("https://Shop.Example.org/login"), QStringLiteral("u"), QStringLiteral("pw") });
    add({ QStringLiteral("deleted"), QStringLiteral("x"), QStringLiteral("gone"), std::nullopt, true });
    add({ QStringLiteral("empty"), QStringLiteral("x"), QString() });
    add({ QStringLiteral("nopassword"), QStringLiteral("x"), std::nullopt });
    add({ QStringLiteral("foreign"), QStringLiteral("x"), QStringLiteral("pw"), std::nullopt, false, true });

    turnOn();

    const Json::Value snapshot = openSnapshot();
    EXPECT_EQ(snapshot["version"], 1);
    const Json::Value& list = snapshot["credentials"];
    ASSERT_EQ(list.size(), 4u) << list.dump();

    EXPECT_EQ(list[0]["id"], UuidText::format(github->id).toStdString());
    EXPECT_EQ(list[0]["title"], "GitHub");
    EXPECT_EQ(list[0]["domain"], "github.com");
    EXPECT_EQ(list[0]["totpURI"], totpURI.toStdString());
    EXPECT_EQ(list[1]["title"], "EBay") << "catalogue name with its first letter upper-cased";
    EXPECT_EQ(list[2]["title"], "my little bank") << "no match: the service as stored";
    EXPECT_EQ(list[2]["password"], " ") << "whitespace is a password";
    EXPECT_FALSE(list[2].contains("domain"));
    EXPECT_FALSE(list[2].contains("totpURI"));
    EXPECT_EQ(list[3]["domain"], "shop.example.org");
    EXPECT_FALSE(list[3].contains("totpURI"));

    const QString githubID = UuidText::format(github->id);
    const QString ebayID = UuidText::format(ebay->id);
    const QList<CredentialIdentity> expected {
        { CredentialIdentity::password, QStringLiteral("github.com"), QStringLiteral("me"), {}, githubID },
        { CredentialIdentity::oneTimeCode, QStringLiteral("github.com"), {}, QStringLiteral("GitHub (me)"), githubID },
        { CredentialIdentity::password, QStringLiteral("ebay.com"), QString(), {}, ebayID },
        { CredentialIdentity::oneTimeCode, QStringLiteral("ebay.com"), {}, QStringLiteral("EBay"), ebayID },
        { CredentialIdentity::password,
          QStringLiteral("shop.example.org"),
          QStringLiteral("u"),
          {},
          UuidText::format(site->id) },
    };
    ASSERT_TRUE(identityStore->identities.has_value());
    EXPECT_EQ(*identityStore->identities, expected) << "the bank has no domain and so no suggestion";
    Q_UNUSED(bank);
}

// Fields are read as UTF-8 whatever they hold: ASCII, other scripts, an initial byte-order mark
// (kept as a character), a NUL inside, what JSON escapes; bytes that are no UTF-8 leave the field
// out. The file is what the tree encoder writes for the same credentials, byte for byte.
TEST_F(AutoFillSyncTest, SnapshotCarriesEveryFieldsTextExactly)
{
    const QString texts[] = {
        QStringLiteral("plain ascii 123 !~"),
        QString::fromUtf8("Caf\u00e9 \u2713 \u65e5\u672c \U0001F511"),
        QString::fromUtf8("\uFEFFmarked"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"),
        QStringLiteral("say \"hi\" \\ back/slash\ttab\nline\x01\x1f\x7f and a long tail past sixteen"),
    };
    for (const QString& text : texts)
        add({ text, text, text, text });
    const auto invalid = std::make_shared<PassItem>(encryptData(QByteArray("bad \xff\xfe"), key),
                                                    encryptString(QString()), encryptString(QStringLiteral("u")),
                                                    encryptString(QStringLiteral("pw")), encryptString(QString()));
    container->mainContext().insert(invalid);
    container->mainContext().save();

    turnOn();

    const QByteArray plain = AesGcm::open(SealedBox::fromCombined(readFile(snapshotPath())), key);
    const Json::Value snapshot = Json::decode(plain);
    const Json::Value& list = snapshot["credentials"];
    ASSERT_EQ(list.size(), std::size(texts) + 1) << list.dump();
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        const std::string expected = texts[i].toStdString();
        EXPECT_EQ(list[i]["title"], expected) << i;
        EXPECT_EQ(list[i]["username"], expected) << i;
        EXPECT_EQ(list[i]["password"], expected) << i;
        EXPECT_EQ(list[i]["totpURI"], expected) << i;
    }
    EXPECT_EQ(list[std::size(texts)]["title"], "") << "a service that is no UTF-8 reads as the stored one";
    EXPECT_EQ(plain, Json::encode(AutoFillSharedStore::Snapshot::fromJson(snapshot).toJson()));
}

TEST_F(AutoFillSyncTest, NothingIsWrittenWhileLockedOrTurnedOff)
{
    add({ QStringLiteral("github"), QStringLiteral("me"), QStringLiteral("pw") });
    sync.start(container);
    sync.sync(); // off
    EXPECT_FALSE(QFile::exists(snapshotPath()));

    turnOn();
    ASSERT_TRUE(QFile::remove(snapshotPath()));
    currentVaultKey.clear();
    sync.sync();
    runPendingTasks();
    EXPECT_FALSE(QFile::exists(snapshotPath()));
    EXPECT_EQ(identityStore->replaceCount, 1) << "only the sync of turning on";
}

TEST_F(AutoFillSyncTest, TenSavesATenthOfASecondApartGiveOneSync)
{
    auto item = add({ QStringLiteral("github"), QStringLiteral("me"), QStringLiteral("pw") });
    turnOn();
    const int before = identityStore->replaceCount;

    auto& context = container->mainContext();
    QElapsedTimer sinceSave;
    qint64 longestGap = 0;
    for (int i = 0; i < 10; ++i) {
        if (i > 0)
            longestGap = std::max(longestGap, sinceSave.elapsed());
        item->encryptedUsername = encryptString(QStringLiteral("user %1").arg(i));
        context.save();
        sinceSave.start();
        QTest::qWait(100);
    }
    longestGap = std::max(longestGap, sinceSave.elapsed());
    if (longestGap >= 250)
        GTEST_SKIP() << "the machine stalled for " << longestGap << " ms between two saves";
    EXPECT_EQ(identityStore->replaceCount, before) << "still waiting for the last save's delay";
    EXPECT_TRUE(QTest::qWaitFor([&] { return identityStore->replaceCount >= before + 1; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(identityStore->replaceCount, before + 1);
    EXPECT_EQ(openSnapshot()["credentials"][0]["username"], "user 9");
}

// The sync reads the logins it already holds without asking the store again while nothing was
// committed: every kind of change since the last sync, made here or by another connection, is
// still in the next snapshot.
TEST_F(AutoFillSyncTest, EveryChangeSinceTheLastSyncIsInTheNextSnapshot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vault.sqlite"));
    container = makeVaultContainer(ModelConfiguration::atPath(path));
    auto other = makeVaultContainer(ModelConfiguration::atPath(path));
    auto& context = container->mainContext();
    const auto a = add({ QStringLiteral("alpha"), QStringLiteral("a"), QStringLiteral("pw-a") });
    const auto b = add({ QStringLiteral("beta"), QStringLiteral("b"), QStringLiteral("pw-b") });
    const auto c = add({ QStringLiteral("gamma"), QStringLiteral("c"), QStringLiteral("pw-c") });
    turnOn();
    std::shared_ptr<PassItem> elsewhere;

    const struct
    {
        const char* change;
        std::function<void()> make;
        std::vector<std::string> passwords;
    } cases[] = {
        { "nothing", [] {}, { "pw-a", "pw-b", "pw-c" } },
        { "a password changed",
          [&] {
              a->encryptedPassword = encryptString(QStringLiteral("pw-a2"));
              context.save();
          },
          { "pw-a2", "pw-b", "pw-c" } },
        { "a login added", [&] { add({ QStringLiteral("delta"), QStringLiteral("d"), QStringLiteral("pw-d") }); },
          { "pw-a2", "pw-b", "pw-c", "pw-d" } },
        { "a login trashed",
          [&] {
              b->deletedAt = Clock::now();
              context.save();
          },
          { "pw-a2", "pw-c", "pw-d" } },
        { "a login deleted",
          [&] {
              context.remove(c);
              context.save();
          },
          { "pw-a2", "pw-d" } },
        { "a login added by another connection",
          [&] {
              elsewhere = add({ QStringLiteral("eps"), QStringLiteral("e"), QStringLiteral("pw-e") }, other.get());
          },
          { "pw-a2", "pw-d", "pw-e" } },
        { "a login deleted by another connection",
          [&] {
              other->mainContext().remove(elsewhere);
              other->mainContext().save();
          },
          { "pw-a2", "pw-d" } },
    };
    for (const auto& [change, make, passwords] : cases) {
        make();
        sync.sync();
        const Json::Value snapshot = openSnapshot();
        std::vector<std::string> synced;
        for (const auto& credential : snapshot["credentials"])
            synced.push_back(credential["password"].get<std::string>());
        EXPECT_EQ(synced, passwords) << change;
    }
}

TEST_F(AutoFillSyncTest, UnlockAndASecondStartEachScheduleOneSync)
{
    sync.setSyncDelay(10ms);
    add({ QStringLiteral("github"), QStringLiteral("old"), QStringLiteral("pw") });
    turnOn();
    const int afterEnable = identityStore->replaceCount;

    emit VaultEvents::shared().vaultDidUnlock();
    EXPECT_TRUE(QTest::qWaitFor([&] { return identityStore->replaceCount == afterEnable + 1; }, 5000));

    auto other = makeVaultContainer(ModelConfiguration::inMemory());
    sync.start(other);
    add({ QStringLiteral("old store"), QStringLiteral("x"), QStringLiteral("pw") });
    QTest::qWait(60);
    EXPECT_EQ(identityStore->replaceCount, afterEnable + 1) << "saves of the old container are no longer watched";

    add({ QStringLiteral("github"), QStringLiteral("new"), QStringLiteral("pw") }, other.get());
    emit VaultEvents::shared().vaultDidUnlock();
    EXPECT_TRUE(QTest::qWaitFor([&] { return identityStore->replaceCount >= afterEnable + 2; }, 5000));
    QTest::qWait(60);
    EXPECT_EQ(identityStore->replaceCount, afterEnable + 2) << "one observer pair, one sync";
    const Json::Value list = openSnapshot()["credentials"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["username"], "new");
}

TEST_F(AutoFillSyncTest, TurningOnSetsTheFlagWritesTheSnapshotAndAsksTheHost)
{
    EXPECT_FALSE(sync.isEnabled());
    finish(sync.enable());
    EXPECT_EQ(sync.errorMessage(), QStringLiteral("AutoFill is not available in this copy of Moravelle."));
    EXPECT_FALSE(sync.isEnabled());
    EXPECT_FALSE(sharedFlag());

    // The host is off and stays off: the snapshot is written, no suggestion is registered.
    identityStore->enabled = false;
    add({ QStringLiteral("github"), QStringLiteral("me"), QStringLiteral("pw") });
    sync.start(container);
    QSignalSpy enabledChanged(&sync, &AutoFillSync::isEnabledChanged);
    finish(sync.enable());
    runPendingTasks();
    EXPECT_TRUE(sync.errorMessage().isNull());
    EXPECT_TRUE(sync.isEnabled());
    EXPECT_EQ(enabledChanged.count(), 1);
    EXPECT_TRUE(sharedFlag());
    EXPECT_TRUE(QFile::exists(snapshotPath()));
    EXPECT_EQ(identityStore->requestCount, 1);
    EXPECT_FALSE(sync.isEnabledInSystem());
    EXPECT_EQ(identityStore->replaceCount, 0);
    EXPECT_TRUE(AutoFillSync(identityStore).isEnabled()) << "a new instance reads the shared flag";

    // The host grants the request: from then on synchronisations register the suggestions.
    identityStore->grantsRequest = true;
    finish(sync.enable());
    EXPECT_TRUE(sync.isEnabledInSystem());
    sync.sync();
    runPendingTasks();
    ASSERT_TRUE(identityStore->identities.has_value());
    EXPECT_EQ(identityStore->identities->size(), 1);
}

TEST_F(AutoFillSyncTest, AFailedFirstSyncKeepsAutoFillOnAndALaterSaveRetries)
{
    sync.setSyncDelay(10ms);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(storeDir()).path()));
    writeFile(storeDir(), "not a folder");
    auto item = add({ QStringLiteral("github"), QStringLiteral("me"), QStringLiteral("pw") });
    sync.start(container);

    finish(sync.enable());
    EXPECT_TRUE(sync.errorMessage().startsWith(QStringLiteral("AutoFill couldn't be turned on: ")))
        << sync.errorMessage().toStdString();
    EXPECT_TRUE(sync.isEnabled());
    EXPECT_TRUE(sharedFlag());

    ASSERT_TRUE(QFile::remove(storeDir()));
    item->encryptedUsername = encryptString(QStringLiteral("again"));
    container->mainContext().save();
    EXPECT_TRUE(waitForFirstCredential("username", "again"));
}

TEST_F(AutoFillSyncTest, AFailedSuggestionUpdateIsReported)
{
    add({ QStringLiteral("github"), QStringLiteral("me"), QStringLiteral("pw") });
    identityStore->failReplace = true;
    turnOn();
    EXPECT_EQ(sync.errorMessage(),
              QStringLiteral("AutoFill suggestions couldn't be updated. Unlock Moravelle and try again."));
    sync.disable();
    EXPECT_TRUE(sync.errorMessage().isNull()) << "turning off clears the message first";
}

TEST_F(AutoFillSyncTest, TurningOffKeepsOverridesAndWipingRemovesEverything)
{
    const auto item = add({ QStringLiteral("github"), QStringLiteral("me"), QStringLiteral("pw") });
    turnOn();
    ASSERT_TRUE(sync.setDomainOverride(QStringLiteral("example.org"), item->id));
    // The suggestions kept for the AutoFill host go with the shared files, host or no host.
    SealedCredentialIdentityStore sealed;
    sealed.replaceCredentialIdentities(*identityStore->identities);

    currentVaultKey.clear(); // turning off works while locked
    sync.disable();
    runPendingTasks();
    EXPECT_FALSE(sync.isEnabled());
    EXPECT_FALSE(sharedFlag());
    EXPECT_FALSE(QFile::exists(snapshotPath()));
    EXPECT_FALSE(QFile::exists(sealed.filePath()));
    EXPECT_TRUE(QFile::exists(domainsPath()));
    EXPECT_EQ(identityStore->removeAllCount, 1);
    EXPECT_EQ(identityStore->identities, QList<CredentialIdentity>());

    currentVaultKey.store(key);
    turnOn();
    EXPECT_EQ(openSnapshot()["credentials"][0]["domain"], "example.org") << "the override survived";
    sealed.replaceCredentialIdentities(*identityStore->identities);

    sync.removeSharedStore();
    runPendingTasks();
    EXPECT_FALSE(sync.isEnabled());
    EXPECT_FALSE(sharedFlag());
    EXPECT_FALSE(QDir(storeDir()).exists());
    EXPECT_FALSE(QFile::exists(sealed.filePath()));
    EXPECT_EQ(identityStore->removeAllCount, 2);
}

TEST_F(AutoFillSyncTest, DomainOverrides)
{
    sync.setSyncDelay(10ms);
    const auto item = add({ QStringLiteral("github"), QStringLiteral("me"), QStringLiteral("pw") });
    const QUuid other = QUuid::createUuid();
    turnOn();
    EXPECT_EQ(sync.effectiveDomain(item->id, QStringLiteral("github")), QStringLiteral("github.com"));

    struct Case
    {
        const char* typed;
        bool stored;
        std::optional<QString> afterwards;
    };
    const Case cases[] = {
        { " https://Login.Example.org/path?q=1 \n", true, QStringLiteral("login.example.org") },
        { "not a website", false, QStringLiteral("login.example.org") },
        { "www.example.net", true, QStringLiteral("www.example.net") },
        { " \n\t", true, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sync.setDomainOverride(QString::fromUtf8(c.typed), item->id), c.stored) << c.typed;
        EXPECT_EQ(sync.domainOverride(item->id), c.afterwards) << c.typed;
    }
    ASSERT_TRUE(sync.setDomainOverride(QStringLiteral("example.com"), other));
    ASSERT_TRUE(sync.setDomainOverride(QStringLiteral("mine.example.org"), item->id));
    EXPECT_EQ(sync.readDomains().size(), 2);
    EXPECT_EQ(sync.effectiveDomain(item->id, QStringLiteral("github")), QStringLiteral("mine.example.org"));
    EXPECT_TRUE(waitForFirstCredential("domain", "mine.example.org")) << "a stored override schedules a sync";

    currentVaultKey.clear();
    EXPECT_FALSE(sync.setDomainOverride(QStringLiteral("example.com"), item->id)) << "locked";
    EXPECT_TRUE(sync.readDomains().isEmpty());
}

TEST_F(AutoFillSyncTest, UnreadableOverridesAreNeverReplaced)
{
    const auto item = add({ QStringLiteral("github"), QStringLiteral("me"), QStringLiteral("pw") });
    turnOn();
    ASSERT_TRUE(sync.setDomainOverride(QStringLiteral("example.com"), QUuid::createUuid()));

    const QByteArray damaged[] = {
        encryptData(R"({"A":"b.org"})", SymmetricKey::random()), // another key
        QByteArray(27, 'x'), // too short to be sealed
        encryptData("[1,2]", key), // not a dictionary of texts
    };
    for (const QByteArray& bytes : damaged) {
        writeFile(domainsPath(), bytes);
        EXPECT_FALSE(sync.setDomainOverride(QStringLiteral("example.org"), item->id));
        EXPECT_EQ(readFile(domainsPath()), bytes) << "left as it was";
        EXPECT_TRUE(sync.readDomains().isEmpty());
    }

    // A sync treats them as no overrides and still writes the snapshot.
    sync.sync();
    EXPECT_EQ(openSnapshot()["credentials"][0]["domain"], "github.com");
}

class SealedCredentialIdentityStoreTest : public AutoFillSyncTest
{
};

TEST_F(SealedCredentialIdentityStoreTest, KeepsTheSuggestionsSealedAndReportsNoHostWhenNoneIsBesideTheProgram)
{
    add({ QStringLiteral("github"), QStringLiteral("me@example.org"), QStringLiteral("secret-password"), totpURI });
    turnOn();
    ASSERT_TRUE(identityStore->identities.has_value());

    SealedCredentialIdentityStore sealed;
    EXPECT_FALSE(sealed.isEnabled());
    EXPECT_FALSE(sealed.requestToTurnOn());
    EXPECT_EQ(sealed.filePath(), AppPaths::groupDir() + QLatin1String("/CredentialIdentities.enc"));

    sealed.replaceCredentialIdentities(*identityStore->identities);
    const QByteArray onDisk = readFile(sealed.filePath());
    EXPECT_FALSE(onDisk.contains("me@example.org")) << "sealed, not in the clear";
    const QByteArray plain = AesGcm::open(SealedBox::fromCombined(onDisk), key);
    EXPECT_EQ(Json::decode(plain)["version"], 1);
    EXPECT_FALSE(plain.contains("secret-password"));
    EXPECT_FALSE(plain.contains("JBSWY3DP")) << "no two-factor secret either";
    EXPECT_EQ(SealedCredentialIdentityStore::readIdentities(sealed.filePath(), key), *identityStore->identities);

    currentVaultKey.clear();
    EXPECT_TRUE(throwsCase<CryptoError>([&] { sealed.replaceCredentialIdentities({}); }, CryptoError::keyMissing));
    EXPECT_EQ(readFile(sealed.filePath()), onDisk);
    sealed.removeAllCredentialIdentities();
    EXPECT_FALSE(QFile::exists(sealed.filePath()));
    sealed.removeAllCredentialIdentities(); // nothing left: fine
    EXPECT_TRUE(SealedCredentialIdentityStore::readIdentities(sealed.filePath(), key).isEmpty());

    // With this store the application never registers suggestions, and says the host is off.
    AutoFillSync real(std::make_shared<SealedCredentialIdentityStore>());
    real.start(container);
    currentVaultKey.store(key);
    finish(real.enable());
    runPendingTasks();
    EXPECT_TRUE(real.isEnabled());
    EXPECT_FALSE(real.isEnabledInSystem());
    EXPECT_FALSE(QFile::exists(sealed.filePath()));
}

// The host is a program beside the application: asked to turn AutoFill on, it shows its window and
// records the user's answer in the group settings, which the application reads once it has ended.
TEST_F(SealedCredentialIdentityStoreTest, TheHostIsAskedThroughItsConfigurationWindowAndRecordsItsAnswer)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString host = folder.filePath(QStringLiteral("moravelle-autofill"));
    const QString calls = folder.filePath(QStringLiteral("calls"));
    const QString settings
        = AppPaths::groupDir() + QLatin1Char('/') + AutoFillSharedStore::appGroup + QLatin1String(".conf");
    // Answers as the user's "Done" would when the file "grant" exists.
    writeFile(host,
              QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n"
                             "[ -e '%2' ] && printf '\\n[General]\\nmoravelle.autofill.hostEnabled=true\\n' >> '%3'\n"
                             "exit 0\n")
                  .arg(calls, folder.filePath(QStringLiteral("grant")), settings)
                  .toUtf8());

    SealedCredentialIdentityStore sealed({}, host);
    EXPECT_FALSE(sealed.requestToTurnOn()) << "a host that cannot run is not on";
    EXPECT_FALSE(QFile::exists(calls));

    ASSERT_TRUE(QFile::setPermissions(host, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_FALSE(sealed.requestToTurnOn()) << "the user closed the window";
    EXPECT_EQ(readFile(calls), QByteArray("configure\n"));
    EXPECT_FALSE(sealed.isEnabled());

    writeFile(folder.filePath(QStringLiteral("grant")), "");
    AutoFillSync real(std::make_shared<SealedCredentialIdentityStore>(QString(), host));
    real.start(container);
    currentVaultKey.store(key);
    finish(real.enable());
    EXPECT_TRUE(real.isEnabled());
    EXPECT_TRUE(real.isEnabledInSystem());
    EXPECT_TRUE(sealed.isEnabled());
    EXPECT_TRUE(AutoFillSync(identityStore).isEnabled()) << "the host's answer kept the application's flag";
    finish(real.enable());
    EXPECT_EQ(readFile(calls), QByteArray("configure\nconfigure\n")) << "not asked again once on";

    ASSERT_TRUE(QFile::remove(host));
    EXPECT_FALSE(sealed.isEnabled()) << "a host that is gone fills nothing";
}

// The host reads the file the tree encoder used to write: the text written straight from the
// suggestions must be that text byte for byte, whatever the names hold.
TEST_F(SealedCredentialIdentityStoreTest, SuggestionsFileHoldsTheTreeEncodersBytes)
{
    const QString record = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    const QList<CredentialIdentity> identities = {
        { CredentialIdentity::password,
          QStringLiteral("example.org"),
          QStringLiteral("say \"hi\" \\ / \t\x01\x7f"),
          {},
          record },
        { CredentialIdentity::oneTimeCode,
          QStringLiteral("bäckerei.example"),
          {},
          QStringLiteral("Bäckerei 😀 中文 (") + QChar(0xD800) + QStringLiteral(")"),
          record },
        { CredentialIdentity::password, QStringLiteral("x.example"), QString(), {}, record },
    };
    Json::Value list = Json::Value::array();
    for (const auto& identity : identities)
        list.push_back(identity.toJson());
    Json::Value tree = Json::Value::object();
    Json::put(tree, "version", qint64(1));
    tree["identities"] = std::move(list);

    SealedCredentialIdentityStore sealed;
    sealed.replaceCredentialIdentities(identities);
    EXPECT_EQ(AesGcm::open(SealedBox::fromCombined(readFile(sealed.filePath())), key), Json::encode(tree));
    QList<CredentialIdentity> expected = identities;
    expected[1].label.replace(QChar(0xD800), QLatin1Char('?')); // no lone surrogate survives UTF-8
    EXPECT_EQ(SealedCredentialIdentityStore::readIdentities(sealed.filePath(), key), expected);

    sealed.replaceCredentialIdentities({});
    EXPECT_EQ(AesGcm::open(SealedBox::fromCombined(readFile(sealed.filePath())), key),
              QByteArray(R"({"version":1,"identities":[]})"));
}

} // namespace
