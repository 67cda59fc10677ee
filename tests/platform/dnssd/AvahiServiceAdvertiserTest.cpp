/*
 * Checks AvahiServiceAdvertiser first inside this process, on a bus without the daemon, and then
 * between two network namespaces that act as hosts. There, separate publisher processes print what
 * happens to their service and avahi-browse prints what the other host sees; LineReader waits for
 * lines from either. The stages of the second test build on each other: the first publisher and
 * the browser run through all of them, and the last check goes over every line kept from the
 * browser.
 */
#include "platform/dnssd/AvahiServiceAdvertiser.h"

#include "support/NetnsPair.h"
#include "support/PrivateBus.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace dnssdtest {

// Neither constant may contain a semicolon, as the browser's lines are split on it.
const QString serviceType = QStringLiteral("_moravelle-xfer._tcp");
const QString serviceName = QStringLiteral("Moravelle-0123456789ab");

// One resolved service as `avahi-browse -p` writes it:
// =;interface;protocol;name;type;domain;host;address;port;txt
struct Resolved
{
    QString name;
    QString type;
    QString domain;
    QString address;
    QString port;
    QString txt;
};

Resolved parseResolved(const QString& line)
{
    const QStringList fields = line.split(QLatin1Char(';'));
    // Lines that only announce or withdraw a service stop after the domain, and a wait that found
    // nothing gives an empty line. Both yield empty fields, which fail the comparisons instead of
    // indexing past the end.
    if (fields.size() < 10)
        return {};
    // The text record comes last and may itself hold semicolons, so whatever follows the ninth
    // field is joined again: "a;b" is split into fields 9 and 10 and comes back whole.
    return { fields[3], fields[4], fields[5], fields[7], fields[8], fields.mid(9).join(QLatin1Char(';')) };
}

// Makes a test for LineReader::next() that accepts one kind of event for one service: "+" for
// appeared, "=" for resolved, "-" for gone.
std::function<bool(const QString&)> eventFor(const QString& event, const QString& name)
{
    // For "=" the prefix is "=;veth-b;IPv4;", which passes over the same service reported on
    // another interface or over IPv6.
    return [prefix = event + QLatin1Char(';') + QStringLiteral("veth-b;IPv4;"), name](const QString& line) {
        // The whole name field is compared, so a name with a suffix added does not match. value()
        // gives an empty string where a line is too short.
        return line.startsWith(prefix) && line.split(QLatin1Char(';')).value(3) == name;
    };
}

} // namespace dnssdtest

// No daemon to reach, or not even a system bus: nothing is available or reported as failed, and
// advertisements and the advertiser may go in either order.
TEST(AvahiServiceAdvertiserTest, WithoutTheDaemonNothingIsAvailableAndEitherMayGoFirst)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error.toStdString();
    const QByteArray previous = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // qgetenv() returns an empty array for an unset variable as well as for an empty one, so this
    // is what tells them apart when restoring.
    const bool wasSet = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");

    const struct
    {
        const char* situation;
        QString systemBus;
    } cases[] = {
        { "a system bus without the daemon", bus.address },
        { "no system bus", QStringLiteral("unix:path=/nonexistent/moravelle-test-system-bus") },
    };
    for (const auto& c : cases) {
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", c.systemBus.toUtf8());
        for (bool advertiserFirst : { false, true }) {
            SCOPED_TRACE(std::string(c.situation) + (advertiserFirst ? ", the advertiser dropped first" : ""));
            auto advertiser = std::make_unique<AvahiServiceAdvertiser>();
            // A signal sent from within the constructor would be missed by this spy; isAvailable()
            // below checks the state itself.
            QSignalSpy availability(advertiser.get(), &ServiceAdvertiser::availabilityChanged);
            std::unique_ptr<ServiceAdvertisement> advertisement
                = advertiser->advertise(dnssdtest::serviceName, dnssdtest::serviceType, 45000);
            QSignalSpy failures(advertisement.get(), &ServiceAdvertisement::failed);
            // Delivers what is already queued, or the counts would be read before a queued signal
            // could raise them.
            QCoreApplication::processEvents();
            EXPECT_FALSE(advertiser->isAvailable());
            EXPECT_EQ(availability.count(), 0);
            EXPECT_EQ(failures.count(), 0);
            // The advertisement then outlives its advertiser, and its destructor has to cope with
            // that. The later reset of the empty pointer does nothing.
            if (advertiserFirst)
                advertiser.reset();
            advertisement.reset();
            advertiser.reset();
        }
    }
    // The environment belongs to the whole process, so later tests would inherit the last address.
    if (wasSet)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", previous);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// A publisher of ours on host a, found from host b; the same name published again fails, on the
// same host and across the network, and is never renamed; the daemon's restart publishes it again.
TEST(AvahiServiceAdvertiserTest, ThePublishedServiceIsFoundAcrossTheLinkAndKeepsItsName)
{
    NetnsPair hosts;
    // A machine that cannot run the hosts skips the test; one that can but fails to bring them up
    // fails it.
    if (!hosts.skipReason.isEmpty())
        GTEST_SKIP() << "two hosts with their own avahi-daemon cannot run here: " << hosts.skipReason.toStdString();
    ASSERT_TRUE(hosts.isUp()) << hosts.error.toStdString();
    const QString publisher = QStringLiteral(MORAVELLE_DNSSD_PUBLISHER);

    QProcess& first = hosts.start(QStringLiteral("a"), publisher,
                                  { dnssdtest::serviceName, dnssdtest::serviceType, QStringLiteral("45000") });
    LineReader firstSays(first);
    // The name has to be taken before the stages below try to publish it again.
    ASSERT_EQ(firstSays.next(QStringLiteral("established")), QStringLiteral("established"))
        << firstSays.seen.join(QLatin1Char('\n')).toStdString();

    // Started without an option to end after the first results, so it goes on reporting and can
    // show the withdrawal and the return later on.
    QProcess& browser
        = hosts.start(QStringLiteral("b"), QStringLiteral("avahi-browse"),
                      { QStringLiteral("--resolve"), QStringLiteral("--parsable"), dnssdtest::serviceType });
    LineReader browserSays(browser);
    const dnssdtest::Resolved found
        = dnssdtest::parseResolved(browserSays.next(dnssdtest::eventFor(QStringLiteral("="), dnssdtest::serviceName)));
    EXPECT_EQ(found.name, dnssdtest::serviceName);
    EXPECT_EQ(found.type, dnssdtest::serviceType);
    EXPECT_EQ(found.domain, QStringLiteral("local"));
    EXPECT_EQ(found.address, QStringLiteral("169.254.77.1"));
    EXPECT_EQ(found.port, QStringLiteral("45000"));
    EXPECT_EQ(found.txt, QString());

    {
        SCOPED_TRACE("the same name again on the same host");
        QProcess& second = hosts.start(QStringLiteral("a"), publisher,
                                       { dnssdtest::serviceName, dnssdtest::serviceType, QStringLiteral("45001") });
        LineReader secondSays(second);
        // Accepts either outcome, so a wrong "established" fails at once instead of using up the
        // wait for "failed".
        const QString outcome = secondSays.next([](const QString& line) {
            return line == QLatin1String("established") || line.startsWith(QLatin1String("failed"));
        });
        EXPECT_TRUE(outcome.startsWith(QLatin1String("failed"))) << outcome.toStdString();
    }
    {
        // Host b has a daemon of its own, so this clash can only be noticed over the link. The
        // port differs again, which would give this publisher away in the browser's lines.
        SCOPED_TRACE("the same name on the other host");
        QProcess& other = hosts.start(QStringLiteral("b"), publisher,
                                      { dnssdtest::serviceName, dnssdtest::serviceType, QStringLiteral("45002") });
        LineReader otherSays(other);
        const QString outcome = otherSays.next([](const QString& line) {
            return line == QLatin1String("established") || line.startsWith(QLatin1String("failed"));
        });
        EXPECT_TRUE(outcome.startsWith(QLatin1String("failed"))) << outcome.toStdString();
    }

    {
        SCOPED_TRACE("the daemon restarted");
        ASSERT_TRUE(hosts.stopAvahi(QStringLiteral("a")));
        // Both the publisher and the browser have to see the service go before the daemon starts
        // again; what they report afterwards then belongs to the new publication.
        EXPECT_EQ(firstSays.next(QStringLiteral("unavailable")), QStringLiteral("unavailable"));
        EXPECT_FALSE(browserSays.next(dnssdtest::eventFor(QStringLiteral("-"), dnssdtest::serviceName)).isEmpty());
        ASSERT_TRUE(hosts.startAvahi(QStringLiteral("a")));
        EXPECT_EQ(firstSays.next(QStringLiteral("established")), QStringLiteral("established"))
            << firstSays.seen.join(QLatin1Char('\n')).toStdString();
        const dnssdtest::Resolved again = dnssdtest::parseResolved(
            browserSays.next(dnssdtest::eventFor(QStringLiteral("="), dnssdtest::serviceName)));
        EXPECT_EQ(again.port, QStringLiteral("45000"));
    }

    // Never renamed: the only service of the type that host b ever saw is ours, on the first port.
    for (const QString& line : std::as_const(browserSays.seen)) {
        const QStringList fields = line.split(QLatin1Char(';'));
        // Both kinds of line carry the name in field 3, but only a resolved one has a port in
        // field 8. Withdrawals are left out.
        if (fields.value(0) == QLatin1String("+") || fields.value(0) == QLatin1String("=")) {
            EXPECT_EQ(fields.value(3), dnssdtest::serviceName) << line.toStdString();
            if (fields.value(0) == QLatin1String("=")) {
                EXPECT_EQ(fields.value(8), QStringLiteral("45000")) << line.toStdString();
            }
        }
    }
}
