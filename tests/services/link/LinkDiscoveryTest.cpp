/*
 * Runs the link listener and a fake phone as real processes on two separate network hosts and
 * follows a connection from discovery to its end. The listener on host a prints its service name
 * and port, avahi-browse on host b has to resolve that same service, and the address and port
 * found there are handed to the phone program. What happened is judged from the lines the programs
 * print and from their exit codes. LineReader waits for a wanted line and keeps what it has read
 * in `seen`, so a failed check can show the output so far.
 */
#include "services/link/pairing/LinkSecret.h"
#include "support/NetnsPair.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace link_discovery_test {

const QString phoneID = u"6A1F2B3C-4D5E-4F60-8172-8394A5B6C7D8"_s;
const QByteArray secret = QByteArray::fromHex("8c1e49392c7161d447099a3d1d53bbc3267b24cf3a99d86b404709a990f4fadc");
const QByteArray strangerSecret
    = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0");

// One resolved service as `avahi-browse -p` writes it:
// =;interface;protocol;name;type;domain;host;address;port;txt
struct Resolved
{
    QString name;
    QString address;
    QString port;
    QString txt;
};

Resolved resolvedOn(const QString& line)
{
    // A line with fewer than ten fields gives an empty result, whose name then fails the test's
    // comparison. The text record is the last field and may itself contain semicolons, so the rest
    // of the line is joined again.
    const QStringList fields = line.split(u';');
    if (fields.size() < 10)
        return {};
    return { fields[3], fields[7], fields[8], fields.mid(9).join(u';') };
}

// Reads the program's lines until it ends; all of them are in `seen` then.
const QStringList& untilTheEnd(LineReader& reader)
{
    // No line satisfies this condition, so next() cannot stop early. The returned list belongs to
    // the reader; the test copies it where it goes on using it.
    reader.next([](const QString&) { return false; });
    return reader.seen;
}

QString joined(const QStringList& lines)
{
    return lines.join(u'\n');
}

} // namespace link_discovery_test

using namespace link_discovery_test;

// The listener on host a is found from host b by the name the phone derives from the secret, on
// host a's address; the paired phone gets its session there, a stranger gets nothing. The session
// ends from either side.
TEST(LinkDiscoveryTest, ThePairedPhoneFindsTheListenerOnTheNetworkAndConnects)
{
    // A machine that cannot provide the two hosts skips the test, while hosts that should have
    // come up but did not make it fail. The skip reason is therefore looked at first.
    NetnsPair hosts;
    if (!hosts.skipReason.isEmpty())
        GTEST_SKIP() << "two hosts with their own avahi-daemon cannot run here: " << hosts.skipReason.toStdString();
    ASSERT_TRUE(hosts.isUp()) << hosts.error.toStdString();
    const QString listenerProgram = QStringLiteral(MORAVELLE_LINK_LISTENER);
    const QString phoneProgram = QStringLiteral(MORAVELLE_FAKE_PHONE);
    const QString expectedName = LinkSecret(secret).serviceName();
    const QString secretHex = QString::fromLatin1(secret.toHex());
    // Goes through env to set the phone's id for that process alone. The id is the same for both
    // secrets, so a stranger differs from the paired phone only by its key.
    const auto phoneOnB = [&](const QString& address, const QString& port, const QByteArray& key) -> QProcess& {
        return hosts.start(
            u"b"_s, u"env"_s,
            { u"FAKE_PHONE_ID="_s + phoneID, phoneProgram, address, port, QString::fromLatin1(key.toHex()) });
    };

    QProcess& listener = hosts.start(u"a"_s, listenerProgram, { phoneID, secretHex });
    LineReader listenerSays(listener);
    const QStringList listening = listenerSays.next(u"listening "_s).split(u' ');
    // The line must be "listening", the name and the port; the checks below index into it.
    ASSERT_EQ(listening.size(), 3) << joined(listenerSays.seen).toStdString();
    EXPECT_EQ(listening[1], expectedName);

    QProcess& browser
        = hosts.start(u"b"_s, u"avahi-browse"_s, { u"--resolve"_s, u"--parsable"_s, u"_moravelle-xfer._tcp"_s });
    LineReader browserSays(browser);
    // avahi-browse also writes lines for services not yet resolved and for other interfaces or
    // protocols. Only a resolved IPv4 entry on host b's own interface with the expected name will
    // do.
    const Resolved found = resolvedOn(browserSays.next([&](const QString& line) {
        return line.startsWith(u"=;veth-b;IPv4;"_s) && line.split(u';').value(3) == expectedName;
    }));
    ASSERT_EQ(found.name, expectedName) << joined(browserSays.seen).toStdString();
    EXPECT_EQ(found.address, u"169.254.77.1"_s);
    EXPECT_EQ(found.port, listening[2]);
    EXPECT_EQ(found.txt, QString());

    {
        // Comes before the real phone and uses the same listener, which must turn the stranger
        // away and go on listening. No "TLS version" line means that no session came about.
        SCOPED_TRACE("a stranger with another secret");
        QProcess& stranger = phoneOnB(found.address, found.port, strangerSecret);
        LineReader strangerSays(stranger);
        const QStringList said = untilTheEnd(strangerSays);
        EXPECT_FALSE(said.join(u'\n').contains(u"TLS version"_s)) << joined(said).toStdString();
        EXPECT_NE(stranger.exitCode(), 0);
    }

    QProcess& phone = phoneOnB(found.address, found.port, secret);
    EXPECT_EQ(listenerSays.next(u"connected "_s), u"connected Fake phone"_s) << joined(listenerSays.seen).toStdString();
    // Ended from our side, so that the phone tells what it received.
    listener.closeWriteChannel();
    LineReader phoneSays(phone);
    const QStringList phoneSaid = untilTheEnd(phoneSays);
    // 0x0303 is the protocol number of TLS 1.2.
    EXPECT_TRUE(phoneSaid.value(0).startsWith(u"TLS version 0x0303"_s)) << joined(phoneSaid).toStdString();
    // The comma in the prefix keeps "frame 1," from matching frame 10 or later. The result is
    // cend() when there is no such frame, so it is checked before it is dereferenced.
    const auto frame = [&](const QString& prefix) {
        return std::find_if(phoneSaid.cbegin(), phoneSaid.cend(),
                            [&](const QString& line) { return line.startsWith(prefix); });
    };
    ASSERT_NE(frame(u"frame 1,"_s), phoneSaid.cend()) << joined(phoneSaid).toStdString();
    EXPECT_TRUE(frame(u"frame 1,"_s)->contains(uR"("platform":"Linux")"_s)) << frame(u"frame 1,"_s)->toStdString();
    EXPECT_NE(frame(u"frame 8,"_s), phoneSaid.cend()) << joined(phoneSaid).toStdString();

    // Reading to the end makes sure the listener has finished before its exit status is asked for.
    untilTheEnd(listenerSays);
    EXPECT_EQ(listener.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(listener.exitCode(), 0);
    // The stranger left no trace.
    EXPECT_EQ(listenerSays.seen, (QStringList { listening.join(u' '), u"connected Fake phone"_s }));

    {
        SCOPED_TRACE("the phone goes away");
        // The first listener has ended, so this one needs its own port, read from its own first
        // line; the address of host a is still the one found before.
        QProcess& again = hosts.start(u"a"_s, listenerProgram, { phoneID, secretHex });
        LineReader againSays(again);
        const QStringList listeningAgain = againSays.next(u"listening "_s).split(u' ');
        ASSERT_EQ(listeningAgain.size(), 3) << joined(againSays.seen).toStdString();
        QProcess& leaving = phoneOnB(found.address, listeningAgain[2], secret);
        EXPECT_EQ(againSays.next(u"connected "_s), u"connected Fake phone"_s);
        // Here the phone ends the session by being terminated. The listener must treat that as a
        // normal end and exit with 0.
        leaving.terminate();
        untilTheEnd(againSays);
        EXPECT_EQ(again.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(again.exitCode(), 0) << joined(againSays.seen).toStdString();
    }
}
