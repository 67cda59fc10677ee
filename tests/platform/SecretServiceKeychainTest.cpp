// Runs against a real keyring daemon on a bus of its own, never the user's keyring.
#include "platform/keychain/SecretServiceKeychain.h"

#include "platform/auth/AuthenticationContext.h"
#include "support/FakeOwnerAuthenticator.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#undef signals
#include <libsecret/secret.h>

namespace {

// The access group given to the keychain under test. An item added without a group must be found
// under this one and under no other.
const QString group = QStringLiteral("TEAM.example.group");
// Names no access group, so adds with it fall back to the keychain's own group. All tests can
// share this one query because each starts with an empty keyring.
const KeychainQuery vaultKey { QStringLiteral("net.holmvarde.Moravelle-Mac"), QStringLiteral("vault"), std::nullopt };

// One bus serves the whole suite, while the keyring daemon and its home directory are new for each
// test. The suite set-up cannot start anything without its tools, so it leaves a reason in
// s_skipReason, and SetUp turns that into a skip of each test.
class SecretServiceKeychainTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_bus = new PrivateBus;
        // Returning here leaves s_connection null. That does no harm: SetUp skips before using it,
        // and deleting null in TearDownTestSuite does nothing.
        if (!s_bus->isRunning()) {
            s_skipReason = s_bus->error;
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            s_skipReason = QStringLiteral("gnome-keyring-daemon is not installed");
            return;
        }
        // libsecret connects to the session bus named here on first use: ours.
        qputenv("DBUS_SESSION_BUS_ADDRESS", s_bus->address.toUtf8());
        // Qt's own connection to the same bus, apart from the one libsecret opens. The fixture
        // uses it to watch the daemon's name come and go and to send the Lock call.
        s_connection = new QDBusConnection(s_bus->connection(QStringLiteral("keyring-test")));
    }
    static void TearDownTestSuite()
    {
        // The connection goes first, while the bus it is attached to still exists.
        delete s_connection;
        delete s_bus;
    }

    // Every test gets a new keyring daemon with an empty, unlocked login keyring.
    void SetUp() override
    {
        // A skipped test still runs TearDown, which finds the daemon not running and returns at
        // once.
        if (!s_skipReason.isEmpty())
            GTEST_SKIP() << s_skipReason.toStdString();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), s_bus->address);
        // Home, data and runtime directories all point into this test's temporary directory. The
        // daemon thus finds no keyring from an earlier test or from the user, and what it writes
        // goes away with the directory.
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_daemon.setProcessEnvironment(environment);
        m_daemon.start(
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")),
            { QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock") });
        ASSERT_TRUE(m_daemon.waitForStarted(10000)) << "gnome-keyring-daemon did not start";
        // The login keyring is created and unlocked with the password given on standard input.
        m_daemon.write("test-password");
        // The daemon reads the password up to the end of its input, so without this it would go on
        // waiting and the login keyring would not be unlocked.
        m_daemon.closeWriteChannel();
        // A started process is not yet a usable service. Only once the name is on the bus can
        // libsecret's calls reach this daemon.
        ASSERT_TRUE(PrivateBus::waitForService(*s_connection, QStringLiteral("org.freedesktop.secrets")))
            << "the keyring daemon did not come up: " << m_daemon.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        // Covers a skipped test and a daemon that failed to start or has already ended.
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        // libsecret keeps one service proxy for the whole process. Dropping it makes the next test
        // open a session with its own daemon instead of reusing one that belonged to this daemon.
        secret_service_disconnect();
        m_daemon.terminate();
        // The daemon gets five seconds to end by itself before it is killed; the second wait
        // collects the killed process.
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
        // The process ending and the bus dropping its name are separate events. If the old name
        // were still registered, the next SetUp could take it for its own daemon and go on too
        // early.
        EXPECT_TRUE(QTest::qWaitFor(
            [] {
                return !s_connection->interface()
                            ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                            .value();
            },
            5000));
    }

    // Locks the login collection, as the desktop does when the screen locks.
    void lockKeyring()
    {
        QDBusConnection& connection = *s_connection;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        // The method takes an array of object paths, so the list must hold QDBusObjectPath values;
        // plain strings would be sent with another signature.
        call << QVariant::fromValue(
            QList<QDBusObjectPath> { QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")) });
        const QDBusMessage reply = connection.call(call);
        // A failure here leaves only this helper; the calling test carries on.
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    static inline PrivateBus* s_bus = nullptr;
    static inline QDBusConnection* s_connection = nullptr;
    static inline QString s_skipReason;
    // Declared before m_daemon so that it is destroyed after it: the directory must outlast the
    // process using it.
    QTemporaryDir m_home;
    QProcess m_daemon;

    SecretServiceKeychain keychain { group };
    FakeOwnerAuthenticator owner;
};

TEST_F(SecretServiceKeychainTest, AddNeverReplacesAnExistingItem)
{
    EXPECT_EQ(keychain.probe(vaultKey), KeychainStatus::itemNotFound);
    const QByteArray first(32, '\x01');
    EXPECT_EQ(keychain.add(vaultKey, first, KeychainAccess::unrestricted), KeychainStatus::success);
    EXPECT_EQ(keychain.add(vaultKey, QByteArray(32, '\x02'), KeychainAccess::unrestricted),
              KeychainStatus::duplicateItem);
    // An item without restrictions needs no authentication context. Comparing the value shows that
    // the refused add also left the stored bytes alone, which its status by itself would not
    // prove.
    const KeychainReadResult read = keychain.read(vaultKey, nullptr);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.value, first);

    // Without a group the item went into the default group, where a query naming it finds it.
    KeychainQuery inGroup = vaultKey;
    inGroup.accessGroup = group;
    EXPECT_EQ(keychain.probe(inGroup), KeychainStatus::success);
    inGroup.accessGroup = QStringLiteral("other.group");
    EXPECT_EQ(keychain.probe(inGroup), KeychainStatus::itemNotFound);
}

// Reads one protected item with no context, a fresh one, one that forbids prompting, an
// authenticated one and an invalidated one. Only the authenticated one may yield the key.
TEST_F(SecretServiceKeychainTest, UserPresenceItemsNeedAnAuthenticatedContext)
{
    const QByteArray key(32, '\x7f');
    ASSERT_EQ(keychain.add(vaultKey, key, KeychainAccess::userPresence), KeychainStatus::success);

    EXPECT_EQ(keychain.read(vaultKey, nullptr).status, KeychainStatus::authFailed);
    AuthenticationContext fresh;
    EXPECT_EQ(keychain.read(vaultKey, &fresh).status, KeychainStatus::authFailed);
    AuthenticationContext noPrompt;
    noPrompt.setInteractionNotAllowed(true);
    // Forbidding interaction has a status of its own, so a caller can tell "would have to ask"
    // from "was not authenticated".
    EXPECT_EQ(keychain.read(vaultKey, &noPrompt).status, KeychainStatus::interactionNotAllowed);

    AuthenticationContext authenticated;
    owner.authenticate(authenticated, QStringLiteral("test"));
    const KeychainReadResult read = keychain.read(vaultKey, &authenticated);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.value, key);

    // The same context has just read the key, so this shows that authentication is checked at each
    // read and ends with the invalidation.
    authenticated.invalidate();
    EXPECT_EQ(keychain.read(vaultKey, &authenticated).status, KeychainStatus::authFailed);
}

TEST_F(SecretServiceKeychainTest, ALockedItemIsPresentButNotReadWithoutPrompting)
{
    ASSERT_EQ(keychain.add(vaultKey, QByteArray(32, 'k'), KeychainAccess::unrestricted), KeychainStatus::success);
    lockKeyring();
    // Items can be searched by their attributes while the collection is locked; only the secret
    // itself needs unlocking. Hence probe succeeds where the read below does not.
    EXPECT_EQ(keychain.probe(vaultKey), KeychainStatus::success);
    AuthenticationContext noPrompt;
    noPrompt.setInteractionNotAllowed(true);
    // The item is unrestricted, so the refusal comes from the locked keyring alone: opening it
    // would need a prompt.
    EXPECT_EQ(keychain.read(vaultKey, &noPrompt).status, KeychainStatus::interactionNotAllowed);
    // Adding again while locked still finds the item and keeps it.
    EXPECT_EQ(keychain.add(vaultKey, QByteArray(32, 'x'), KeychainAccess::unrestricted), KeychainStatus::duplicateItem);
}

TEST_F(SecretServiceKeychainTest, DeleteRemovesOnlyThisApplicationsItems)
{
    // Another program's item with the same attribute values under its own schema.
    static const SecretSchema foreign = {
        "org.example.Other",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    GError* error = nullptr;
    // The null after the attribute pairs ends the variable argument list. The attribute values
    // equal those of vaultKey, which leaves the schema name as the difference between the two
    // items.
    ASSERT_TRUE(secret_password_store_sync(&foreign, SECRET_COLLECTION_DEFAULT, "other", "theirs", nullptr, &error,
                                           "service", "net.holmvarde.Moravelle-Mac", "account", "vault", nullptr));

    // The foreign item is already stored, so a lookup by service and account alone would find it
    // here, and the remove below would delete it.
    EXPECT_EQ(keychain.probe(vaultKey), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain.remove(vaultKey), KeychainStatus::itemNotFound);
    ASSERT_EQ(keychain.add(vaultKey, QByteArray(32, 'k'), KeychainAccess::unrestricted), KeychainStatus::success);
    EXPECT_EQ(keychain.remove(vaultKey), KeychainStatus::success);
    EXPECT_EQ(keychain.probe(vaultKey), KeychainStatus::itemNotFound);

    // Looked up after the application's own item was added and removed, so neither step may have
    // replaced or deleted the other program's secret.
    gchar* theirs = secret_password_lookup_sync(&foreign, nullptr, &error, "service", "net.holmvarde.Moravelle-Mac",
                                                "account", "vault", nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_STREQ(theirs, "theirs");
    // The lookup hands over a string that the caller owns and must release with libsecret's own
    // function.
    secret_password_free(theirs);
}

} // namespace
