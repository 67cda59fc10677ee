/*
 * Exercises the encrypted files that the AutoFill store keeps in a shared folder: a snapshot of
 * credentials and a map of domains. Each test gets its own temporary data folder and key. Most
 * write through the store, then read the file back from disk and open it with AesGcm directly, so
 * the stored form is checked and not just the round trip. The rest cover deletion, disabling, and
 * the errors for a wrong key, a damaged file and a folder that cannot be made.
 */
#include "credentials/autofill/AutoFillSharedStore.h"

#include "platform/paths/AppPaths.h"
#include "support/ErrorMatchers.h"
#include "support/TestFiles.h"
#include "vault/crypto/AesGcm.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class AutoFillSharedStoreTest : public ::testing::Test
{
protected:
    // Must come before any store is built, since the store finds its folder through this variable.
    // Without it the tests would write into the user's real data folder.
    void SetUp() override
    {
        m_old = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    }
    // If the variable was unset before, it comes back empty, which the XDG rules treat as unset.
    void TearDown() override { qputenv("XDG_DATA_HOME", m_old); }

    // Goes around the store's own readers: takes the raw file, opens the sealed box with the
    // test's key and parses the text. Throws if the file was altered or sealed with another key.
    Json::Value openFile(const QString& fileName) const
    {
        AutoFillSharedStore store;
        const QByteArray sealed = readFile(store.directory() + QLatin1Char('/') + fileName);
        return Json::decode(AesGcm::open(SealedBox::fromCombined(sealed), key));
    }

    // googletest builds a new fixture for each test, so neither files nor keys carry over; the
    // folder is removed with the fixture.
    QTemporaryDir m_home;
    QByteArray m_old;
    SymmetricKey key = SymmetricKey::random();
};

// Fills in the same title, user and password each time, so that the two optional fields are what
// varies.
AutoFillCredential credential(const char* id, std::optional<QString> domain, std::optional<QString> totp)
{
    return { QUuid::fromString(QLatin1String(id)),
             QStringLiteral("Mail"),
             QStringLiteral("me@example.org"),
             QStringLiteral("hunter2"),
             std::move(domain),
             std::move(totp) };
}

TEST_F(AutoFillSharedStoreTest, SnapshotIsSealedJsonWithOptionalKeysLeftOut)
{
    AutoFillSharedStore::Snapshot snapshot;
    snapshot.credentials = {
        credential("3f2504e0-4f89-11d3-9a0c-0305e82c3301", std::nullopt, std::nullopt),
        credential("6ba7b810-9dad-11d1-80b4-00c04fd430c8", QStringLiteral("mail.example.org"),
                   QStringLiteral(
                       "otpauth://totp/Mail:me?secret=JBFHX9CSUMMI2IFV&issuer=Mail&algorithm=SHA1&digits=6&period=30")),
    };
    AutoFillSharedStore store;
    store.writeSnapshot(snapshot, AutoFillSharedStore::snapshotFileName, key);

    const Json::Value json = openFile(AutoFillSharedStore::snapshotFileName);
    EXPECT_EQ(json["version"], 1);
    const Json::Value& first = json["credentials"][0];
    EXPECT_EQ(first["id"], "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    // An absent value has no key at all; a null would still make contains true.
    EXPECT_FALSE(first.contains("domain"));
    EXPECT_FALSE(first.contains("totpURI"));
    EXPECT_EQ(json["credentials"][1]["domain"], "mail.example.org");
    EXPECT_EQ(AutoFillSharedStore::Snapshot::fromJson(json), snapshot);

    // Same content and key, yet the file must change: GCM loses its protection when a nonce is
    // used twice with one key.
    const QByteArray before = readFile(store.directory() + QLatin1String("/credentials.enc"));
    store.writeSnapshot(snapshot, AutoFillSharedStore::snapshotFileName, key);
    EXPECT_NE(readFile(store.directory() + QLatin1String("/credentials.enc")), before) << "fresh nonce per write";
    // The bytes differ, but what they decrypt to does not.
    EXPECT_EQ(openFile(AutoFillSharedStore::snapshotFileName), json);
}

// The plug-in reads the file the tree encoder used to write: the snapshot written straight from the
// credentials must be that text byte for byte.
TEST_F(AutoFillSharedStoreTest, SnapshotFileHoldsTheTreeEncodersBytes)
{
    // Half a surrogate pair, to check that the direct writer replaces it just as the tree encoder
    // does.
    const QString lone = QString(QChar(0xD800));
    AutoFillSharedStore::Snapshot snapshot;
    // Not the default of 1, so a version number fixed in the writer would be noticed.
    snapshot.version = 3;
    // The three entries cover absent optionals, text full of escapes and wide characters, and a
    // nil identifier with optionals that are present but hold empty text. Present but empty is a
    // different case from absent.
    snapshot.credentials = {
        credential("3f2504e0-4f89-11d3-9a0c-0305e82c3301", std::nullopt, std::nullopt),
        { QUuid::fromString(QLatin1String("6ba7b810-9dad-11d1-80b4-00c04fd430c8")), QStringLiteral("Bäckerei \"Süß\""),
          QStringLiteral("tab\there\nnew line \\ / \x01\x1f\x7f"), QStringLiteral("pässwörd 😀 中文") + lone,
          QStringLiteral("bäckerei.example"),
          QStringLiteral("otpauth://totp/B%C3%A4ckerei:me?secret=JBFHX9CSUMMI2IFV&issuer=B%C3%A4ckerei") },
        { QUuid(), QString(), QString(), QStringLiteral("only a password"), QString(), QString() },
    };
    // Built through the tree and never stored, so it is independent of the code that writes the
    // file.
    const QByteArray expected = Json::encode(snapshot.toJson());

    AutoFillSharedStore store;
    store.writeSnapshot(snapshot, AutoFillSharedStore::snapshotFileName, key);
    const QByteArray sealed = readFile(store.directory() + QLatin1String("/credentials.enc"));
    EXPECT_EQ(AesGcm::open(SealedBox::fromCombined(sealed), key), expected);

    // The second write replaces the longer file; leftover bytes at its end would make opening it
    // fail.
    store.writeSnapshot({}, AutoFillSharedStore::snapshotFileName, key);
    const QByteArray empty = readFile(store.directory() + QLatin1String("/credentials.enc"));
    EXPECT_EQ(AesGcm::open(SealedBox::fromCombined(empty), key), QByteArray(R"({"version":1,"credentials":[]})"));
}

TEST_F(AutoFillSharedStoreTest, EmptySnapshotIsStillAValidFile)
{
    AutoFillSharedStore store;
    store.writeSnapshot({}, AutoFillSharedStore::snapshotFileName, key);
    // Encoding the parsed tree again gives one fixed text to compare, and shows that the list is
    // written as an empty array, not left out.
    EXPECT_EQ(Json::encode(openFile(AutoFillSharedStore::snapshotFileName)),
              QByteArray(R"({"version":1,"credentials":[]})"));
}

TEST_F(AutoFillSharedStoreTest, DomainsRoundTripAndFailWithTheWrongKey)
{
    AutoFillSharedStore store;
    // A missing file means no overrides yet and is no error, unlike a file that is there but
    // cannot be opened.
    EXPECT_TRUE(store.readDomains(key).isEmpty()) << "fresh installation";

    const QMap<QString, QString> domains { { QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
                                             QStringLiteral("example.org") } };
    store.writeDomains(domains, AutoFillSharedStore::domainsFileName, key);
    EXPECT_EQ(store.readDomains(key), domains);
    // A wrong key must raise an error and not pass for an empty map, or the caller could take the
    // overrides for lost.
    EXPECT_TRUE(throwsCase<CipherError>([&] { store.readDomains(SymmetricKey::random()); },
                                        CipherError::authenticationFailure));

    // A GCM box holds a 12-byte nonce and a 16-byte tag even for empty content, 28 bytes in all.
    // 27 is one short, so the size is refused before the key, which is right here, matters.
    QFile shortFile(store.directory() + QLatin1String("/domains.enc"));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    shortFile.write(QByteArray(27, 'x'));
    shortFile.close();
    EXPECT_TRUE(throwsCase<CipherError>([&] { store.readDomains(key); }, CipherError::incorrectParameterSize));
}

TEST_F(AutoFillSharedStoreTest, DeleteSnapshotKeepsTheOverridesAndDisableRemovesAll)
{
    AutoFillSharedStore store;
    store.deleteSnapshot(); // nothing there yet
    store.writeSnapshot({}, AutoFillSharedStore::snapshotFileName, key);
    // Written so that the next steps can tell removing one file from removing the folder.
    store.writeDomains({ { QStringLiteral("A"), QStringLiteral("b.org") } }, AutoFillSharedStore::domainsFileName, key);
    store.defaults().setValue(AutoFillSharedStore::enabledKey, true);

    store.deleteSnapshot();
    EXPECT_FALSE(QFile::exists(store.directory() + QLatin1String("/credentials.enc")));
    EXPECT_TRUE(QFile::exists(store.directory() + QLatin1String("/domains.enc")));

    store.disable();
    EXPECT_FALSE(QDir(store.directory()).exists());
    // Asks a new store, so the answer cannot come from settings the old object still holds in
    // memory.
    EXPECT_FALSE(AutoFillSharedStore().defaults().boolean(AutoFillSharedStore::enabledKey));
    store.disable(); // again, with nothing left: no error

    // The same object goes on working after disable: writing makes the folder again.
    store.writeSnapshot({}, AutoFillSharedStore::snapshotFileName, key);
    EXPECT_TRUE(QFile::exists(store.directory() + QLatin1String("/credentials.enc"))) << "the folder comes back";
}

TEST_F(AutoFillSharedStoreTest, UnreachableSharedFolderIsUnavailable)
{
    ASSERT_TRUE(QDir().mkpath(m_home.path() + QLatin1String("/Moravelle")));
    // A plain file where the folder should be blocks its creation for any user, whereas removed
    // permissions would not stop root.
    QFile blocker(m_home.path() + QLatin1String("/Moravelle/Group"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The constructor itself throws, so no store ever exists without a usable folder.
    EXPECT_TRUE(throwsCase<AutoFillStoreError>([] { AutoFillSharedStore store; }, AutoFillStoreError::unavailable));
}

} // namespace
