/*
 * Checks which names SystemHostNames gives when hostnamed has a pretty name, has an empty one, or
 * cannot be reached. A private bus takes the place of the system bus, and its connection is handed
 * to the class under test. Only the tests that need hostnamed start the mock, and they do so
 * before asking for a name.
 */
#include "platform/hostname/SystemHostNames.h"

#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QSysInfo>
#include <gtest/gtest.h>

namespace {

// A bus playing the system bus, with python3-dbusmock standing in for hostnamed when asked.
class SystemHostNamesTest : public ::testing::Test
{
protected:
    static inline const QString hostname1 = QStringLiteral("org.freedesktop.hostname1");

    void SetUp() override
    {
        if (const QString missing = PrivateBus::missingDbusmock(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_bus.isRunning()) << m_bus.error.toStdString();
        m_connection = m_bus.connection(QStringLiteral("hostnames-test"));
    }

    // Starts the mock hostnamed holding `prettyName`.
    void startHostnamed(const QString& prettyName)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The mock's --system option follows this variable, so it joins the private bus and not
        // the machine's own.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_bus.address);
        const QProcess* mock
            = m_bus.startHelper(PrivateBus::python(),
                                { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                                  hostname1, QStringLiteral("/org/freedesktop/hostname1"), hostname1 },
                                environment);
        ASSERT_TRUE(mock);
        // The property can only be added once the mock owns its name on the bus.
        ASSERT_TRUE(PrivateBus::waitForService(m_connection, hostname1, 15000, mock));
        QDBusMessage add = QDBusMessage::createMethodCall(hostname1, QStringLiteral("/org/freedesktop/hostname1"),
                                                          QStringLiteral("org.freedesktop.DBus.Mock"),
                                                          QStringLiteral("AddProperty"));
        // The value has to travel as a D-Bus variant; a bare QString would be sent as a plain
        // string.
        add << hostname1 << QStringLiteral("PrettyHostname") << QVariant::fromValue(QDBusVariant(prettyName));
        const QDBusMessage reply = m_connection.call(add);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    PrivateBus m_bus;
    // QDBusConnection has no default constructor; this one is connected to nothing until SetUp()
    // replaces it.
    QDBusConnection m_connection { QString() };
};

TEST_F(SystemHostNamesTest, PrettyNameComesFromHostnamed)
{
    // The curly apostrophe and the middle dot show that text beyond ASCII survives the trip over
    // the bus.
    startHostnamed(QStringLiteral("Jane’s Laptop · 2"));
    const SystemHostNames names(m_connection);

    EXPECT_EQ(names.prettyName(), QStringLiteral("Jane’s Laptop · 2"));
    EXPECT_EQ(names.hostName(), QSysInfo::machineHostName());
}

TEST_F(SystemHostNamesTest, UnsetPrettyNameIsEmpty)
{
    startHostnamed(QString());

    EXPECT_EQ(SystemHostNames(m_connection).prettyName(), QString());
}

TEST_F(SystemHostNamesTest, WithoutHostnamedThereIsNoPrettyNameButTheHostName)
{
    const SystemHostNames names(m_connection);
    // Not even a connection here, whereas the bus above works but has no hostnamed. The braces
    // matter: with parentheses the line would declare a function.
    const SystemHostNames withoutBus { QDBusConnection(QString()) };

    EXPECT_EQ(names.prettyName(), QString());
    EXPECT_EQ(withoutBus.prettyName(), QString());
    EXPECT_EQ(names.hostName(), QSysInfo::machineHostName());
}

} // namespace
