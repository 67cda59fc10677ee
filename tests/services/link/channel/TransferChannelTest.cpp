/*
 * Exercises TransferChannel over real loopback connections, against a scripted fake phone and once
 * against the openssl command-line client. In most tests a listener accepts the connection by
 * hand, wraps the socket in a channel and begins the server side of the handshake; the test must
 * then finish start() before it sends or receives. Operations return futures, which the helpers
 * wait for and turn into a value, an exception or a caught TransferError. The phone plays its
 * steps in order, and its report, taken with join(), shows what the other end saw. Both ends
 * derive their key from the same test secret.
 */
#include "services/link/channel/TransferChannel.h"

#include "common/Error.h"
#include "services/link/pairing/LinkSecret.h"
#include "services/link/wire/TransferError.h"
#include "support/Completion.h"
#include "support/ErrorMatchers.h"
#include "support/FakePhone.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSslCipher>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>

namespace TransferChannelTestDetail {

using Frame = FakePhone::Frame;
using Step = FakePhone::Step;

// The listener's parameters and the phone's key both come from this one value, so a handshake
// succeeds unless a test changes one side.
LinkSecret testSecret()
{
    return LinkSecret(QByteArray::fromHex("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0"));
}

// Options with which the phone's handshake succeeds; the failing cases copy them and change what
// they are about.
FakePhone::Options phoneOptions()
{
    FakePhone::Options options;
    options.key = FakePhone::tlsKey(testSecret().data());
    return options;
}

// Takes each connection by hand and wraps it in a channel before its handshake, so that the
// channel alone decides how the handshake ends.
class HandListener : public QTcpServer
{
public:
    // Port 0 lets the system pick a free port, which the tests read back with serverPort(), so
    // that parallel runs do not collide.
    HandListener()
        : m_parameters(TransferChannel::parameters(testSecret()))
    {
        listen(QHostAddress::LocalHost, 0);
    }

    // Returns at once when the connection has already come in, and otherwise turns a local event
    // loop until incomingConnection() ends it. The listener owns the channel, so the reference is
    // good only while the listener lives and no second connection replaces the channel.
    TransferChannel& waitForChannel()
    {
        if (!m_channel) {
            QEventLoop loop;
            m_loop = &loop;
            loop.exec();
            m_loop = nullptr;
        }
        return *m_channel;
    }

protected:
    // Called by QTcpServer from the event loop for a new connection. The order matters: the TLS
    // parameters have to be on the socket before the handshake begins, and the channel has to
    // exist before then to follow the handshake from its start.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket;
        socket->setSocketDescriptor(descriptor);
        m_parameters.applyTo(*socket);
        m_channel = std::make_unique<TransferChannel>(socket);
        socket->startServerEncryption();
        // The pointer is null when the connection arrives before anyone waits; waitForChannel()
        // then finds the channel already made.
        if (m_loop)
            m_loop->quit();
    }

private:
    TransferParameters m_parameters;
    std::unique_ptr<TransferChannel> m_channel;
    // Points at the loop on waitForChannel()'s stack and is reset as soon as that loop ends, so it
    // does not outlive it.
    QEventLoop* m_loop = nullptr;
};

// A failed operation rethrows its exception from result(), which fails the test that did not
// expect it.
template<typename T> T resultOf(const QFuture<T>& future)
{
    waitForFinished(future);
    return future.result();
}

// The free function waits first; the member call then returns without blocking and is there to
// rethrow a stored exception. The member call alone would block the thread whose event loop the
// socket needs.
void finish(QFuture<void> future)
{
    waitForFinished(future);
    future.waitForFinished();
}

// The error a failed operation ended with.
template<typename T> std::optional<TransferError> transferErrorOf(QFuture<T> future)
{
    // Only a TransferError is turned into a value. Another exception passes through and fails the
    // test, and an empty optional means that the operation succeeded.
    waitForFinished(future);
    try {
        future.waitForFinished();
    } catch (const TransferError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace TransferChannelTestDetail

using namespace TransferChannelTestDetail;

// QSslServer makes the socket itself here, so this test also covers parameters applied to a server
// instead of to a single socket.
TEST(TransferChannelTest, ListenerNegotiatesTls12WithThePskCipherAndCarriesFrames)
{
    QSslServer server;
    TransferChannel::parameters(testSecret()).applyTo(server);
    std::unique_ptr<TransferChannel> channel;
    QObject::connect(&server, &QSslServer::startedEncryptionHandshake,
                     [&](QSslSocket* socket) { channel = std::make_unique<TransferChannel>(socket); });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    FakePhone phone(server.serverPort(), phoneOptions(), { Step::send({ 8, QByteArray(1, '\x01') }), Step::receive() });
    // The channel is made inside the signal's handler, so the test must wait for it before it can
    // call start().
    waitUntil(&server, &QSslServer::startedEncryptionHandshake, [&] { return channel != nullptr; });
    finish(channel->start());
    EXPECT_EQ(channel->connection()->sessionProtocol(), QSsl::TlsV1_2);
    EXPECT_EQ(channel->connection()->sessionCipher().name(), "PSK-AES128-GCM-SHA256");
    // Asks the kernel for the option's actual value. If getsockopt fails, value stays -1 and the
    // expectations below do not hold.
    const auto option = [descriptor = int(channel->connection()->socketDescriptor())](int level, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        ::getsockopt(descriptor, level, name, &value, &length);
        return value;
    };
    EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // The keepalive times are in seconds and the user timeout is in milliseconds: the first probe
    // goes out after 4 idle seconds, further ones 2 seconds apart, and sent data may stay
    // unacknowledged for 15 seconds.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 4);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 15'000);
    EXPECT_EQ(resultOf(channel->receive()), TransferMessage(TransferMessage::Proximity { true }));
    finish(channel->send(TransferMessage::End {}));

    const FakePhone::Report& report = phone.join();
    EXPECT_EQ(report.error, "");
    // On the wire 0x0303 is TLS 1.2, and 0x00A8 is the cipher suite whose name was checked on the
    // listener's side above.
    EXPECT_EQ(report.version, 0x0303);
    EXPECT_EQ(report.cipher, 0x00A8);
    EXPECT_EQ(report.frames, (std::vector<Frame> { { 5, {} } }));
    EXPECT_FALSE(channel->isPeerToPeer());
}

// Each case gets a listener and a phone of its own. The failure has to show at both ends: start()
// fails with connectionFailed, and the phone never completes its handshake.
TEST(TransferChannelTest, HandshakesThatCannotSucceedFailTheStart)
{
    struct Case
    {
        const char* name;
        FakePhone::Options options;
    };
    std::vector<Case> cases;
    FakePhone::Options wrongKey = phoneOptions();
    // Flips one bit, so the key keeps its length and differs only in value.
    wrongKey.key[0] = char(wrongKey.key[0] ^ 1);
    cases.push_back({ "wrong key", wrongKey });
    FakePhone::Options wrongIdentity = phoneOptions();
    // Differs from the accepted identity only in the case of its last letter, so the comparison
    // has to be exact.
    wrongIdentity.identity = "moravelle-linK";
    cases.push_back({ "wrong identity", wrongIdentity });
    FakePhone::Options tls13 = phoneOptions();
    // 0x0304 is TLS 1.3. With minimum and maximum equal the phone cannot fall back to TLS 1.2.
    tls13.minimumVersion = tls13.maximumVersion = 0x0304;
    tls13.suites = "TLS_AES_128_GCM_SHA256";
    cases.push_back({ "TLS 1.3 only", tls13 });
    // Waits out the handshake limit.
    FakePhone::Options silent = phoneOptions();
    silent.silent = true;
    cases.push_back({ "silent", silent });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandListener listener;
        FakePhone phone(listener.serverPort(), c.options, { Step::receive() });
        TransferChannel& channel = listener.waitForChannel();
        const std::optional<TransferError> error = transferErrorOf(channel.start());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code(), TransferError::connectionFailed);
        EXPECT_FALSE(phone.join().handshakeDone);
    }
}

TEST(TransferChannelTest, FramesSplitAcrossRecordsArriveWhole)
{
    // The frame is a five-byte header, one byte of type and four of length, and eight bytes of
    // text: 13 bytes. The loop therefore cuts it at 1 to 12, which covers cuts inside the header,
    // right behind it and inside the payload.
    const QByteArray frame = FakePhone::encode({ 7, "cut here" });
    std::vector<Step> steps;
    for (qsizetype split = 1; split < frame.size(); ++split) {
        steps.push_back(Step::raw(frame.left(split)));
        steps.push_back(Step::raw(frame.mid(split)));
    }
    steps.push_back(Step::raw(frame, 1));
    steps.push_back(Step::receive());

    HandListener listener;
    FakePhone phone(listener.serverPort(), phoneOptions(), steps);
    TransferChannel& channel = listener.waitForChannel();
    finish(channel.start());
    // Twelve split frames and the one sent by the last raw step make 13, which is frame.size();
    // hence the loop includes its upper bound.
    for (qsizetype split = 1; split <= frame.size(); ++split)
        EXPECT_EQ(resultOf(channel.receive()), TransferMessage(TransferMessage::Failure { "cut here" })) << split;
    finish(channel.send(TransferMessage::End {}));
    EXPECT_EQ(phone.join().error, "");
}

// A receiver slower than the phone: the socket's buffers are full before the first frame is read.
TEST(TransferChannelTest, FramesKeepArrivingAfterTheReadBuffersFilled)
{
    const qsizetype chunk = TransferChannel::chunkSize;
    // Two buffers can fill, the decrypted and the encrypted one, each up to readBufferSize. Three
    // times that size and eight chunks more leave the phone with frames still to send once both
    // are full.
    const int frames = int(3 * TransferChannel::readBufferSize / chunk) + 8;
    std::vector<Step> steps;
    // Each chunk is filled with its own number, cut to a byte, so a chunk that is lost, repeated
    // or out of order shows in the comparison.
    for (int frame = 0; frame < frames; ++frame)
        steps.push_back(Step::send({ 4, QByteArray(chunk, char(frame)) }));
    steps.push_back(Step::receive());

    HandListener listener;
    FakePhone phone(listener.serverPort(), phoneOptions(), steps);
    TransferChannel& channel = listener.waitForChannel();
    finish(channel.start());
    QSslSocket& socket = *channel.connection();
    // The encrypted bytes wait in the TLS socket's own plain socket, which has the same limit.
    const auto* plain = socket.findChild<QTcpSocket*>();
    ASSERT_TRUE(plain);
    // Once both buffers are full nothing wakes the loop: it is turned without waiting.
    while (socket.bytesAvailable() < TransferChannel::readBufferSize
           || plain->bytesAvailable() < TransferChannel::readBufferSize)
        QCoreApplication::processEvents();

    for (int frame = 0; frame < frames; ++frame) {
        // With both buffers full, no new arrival wakes the reader. Taking frames out has to set
        // the reading going again, or this wait would not end.
        const TransferMessage message = resultOf(channel.receive());
        const auto* received = message.as<TransferMessage::Chunk>();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->bytes, QByteArray(chunk, char(frame))) << frame;
    }
    finish(channel.send(TransferMessage::End {}));
    EXPECT_EQ(phone.join().error, "");
}

TEST(TransferChannelTest, OverLongLengthIsRefusedBeforeThePayloadIsRead)
{
    HandListener listener;
    // Type 4 and the big-endian length 0x00400001, which is 4,194,305 or one more than 4 MiB,
    // followed by just three bytes of payload.
    QByteArray frame = QByteArray::fromHex("0400400001") + "abc";
    FakePhone phone(listener.serverPort(), phoneOptions(), { Step::raw(frame), Step::receive() });
    TransferChannel& channel = listener.waitForChannel();
    finish(channel.start());
    const std::optional<TransferError> error = transferErrorOf(channel.receive());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), TransferError::unexpectedMessage);
    // The five header bytes are consumed and the three payload bytes are still there, so the
    // refusal rests on the length alone.
    EXPECT_EQ(channel.connection()->bytesAvailable(), 3);
    // The phone still waits in its receive step; ending the connection lets join() return.
    channel.connection()->abort();
    phone.join();
}

TEST(TransferChannelTest, PeerClosingMidFrameFailsWithEmptyTextAfterWhatArrivedWhole)
{
    const QByteArray frame = FakePhone::encode({ 7, "cut here" });
    // In the header, in the payload, and in the header of a second frame.
    for (const qsizetype cut : { qsizetype(3), qsizetype(9), frame.size() + 3 }) {
        SCOPED_TRACE(cut);
        HandListener listener;
        FakePhone phone(listener.serverPort(), phoneOptions(), { Step::closeHalfWay((frame + frame).left(cut)) });
        TransferChannel& channel = listener.waitForChannel();
        finish(channel.start());
        // Only the cut at 16 contains a whole frame, and it must be handed over before the failure
        // is reported.
        if (cut > frame.size()) {
            EXPECT_EQ(resultOf(channel.receive()), TransferMessage(TransferMessage::Failure { "cut here" }));
        }
        const std::optional<TransferError> error = transferErrorOf(channel.receive());
        ASSERT_TRUE(error.has_value());
        // Compares the whole error and not just its code, so an added text would fail here.
        EXPECT_EQ(*error, TransferError(TransferError::connectionFailed));
        // Later operations fail the same way.
        EXPECT_TRUE(transferErrorOf(channel.send(TransferMessage::End {})).has_value());
        phone.join();
    }
}

TEST(TransferChannelTest, AbortingTheConnectionEndsPendingOperations)
{
    HandListener listener;
    FakePhone phone(listener.serverPort(), phoneOptions(), { Step::receive() });
    TransferChannel& channel = listener.waitForChannel();
    finish(channel.start());
    // The phone's script sends nothing, so this receive is still pending when the connection is
    // aborted.
    const QFuture<TransferMessage> receiving = channel.receive();
    channel.connection()->abort();
    const std::optional<TransferError> error = transferErrorOf(receiving);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code(), TransferError::connectionFailed);
    // An operation begun after the abort has to fail as well, instead of waiting for bytes that
    // cannot come.
    EXPECT_TRUE(transferErrorOf(channel.read(1)).has_value());
    phone.join();
}

TEST(TransferChannelTest, SendFileStreamsBeginChunksAndEnd)
{
    struct Case
    {
        qsizetype size;
        std::vector<qsizetype> chunks;
        std::vector<double> progress;
    };
    // An empty file gives no chunk and no progress call. A file of exactly one chunk has no empty
    // chunk after it, and one byte more gives a second chunk of size 1, with progress
    // 262,144/262,145 and then 1.0.
    const std::vector<Case> cases {
        { 0, {}, {} },
        { 262'144, { 262'144 }, { 1.0 } },
        { 262'145, { 262'144, 1 }, { 262'144.0 / 262'145.0, 1.0 } },
    };
    QTemporaryDir directory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        QByteArray content(c.size, '\0');
        // Since 7 is odd, the bytes run through all 256 values before they repeat, so shifted or
        // missing content is noticed.
        for (qsizetype i = 0; i < c.size; ++i)
            content[i] = char(i * 7 + 3);
        const QString path = directory.filePath(QString::number(c.size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        HandListener listener;
        FakePhone phone(listener.serverPort(), phoneOptions(), { Step::receiveArchive() });
        TransferChannel& channel = listener.waitForChannel();
        finish(channel.start());
        std::vector<double> progress;
        finish(channel.sendFile(path, [&](double fraction) { progress.push_back(fraction); }));
        // Delivers what is still queued for this thread, so that a progress call posted shortly
        // before the future finished is counted too.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(progress, c.progress);

        const FakePhone::Report& report = phone.join();
        // The two extra frames are the beginning, which carries the size as decimal text, and the
        // empty end. The file of 262,145 bytes thus gives four frames.
        ASSERT_EQ(report.frames.size(), c.chunks.size() + 2);
        EXPECT_EQ(report.frames.front(), (Frame { 3, QByteArray::number(c.size) }));
        EXPECT_EQ(report.frames.back(), (Frame { 5, {} }));
        QByteArray received;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(report.frames[i + 1].type, 4);
            EXPECT_EQ(report.frames[i + 1].payload.size(), c.chunks[i]);
            received += report.frames[i + 1].payload;
        }
        EXPECT_EQ(received, content);
    }
}

TEST(TransferChannelTest, SendFileOfAMissingFileFailsBeforeAnythingIsSent)
{
    HandListener listener;
    FakePhone phone(listener.serverPort(), phoneOptions(), {});
    TransferChannel& channel = listener.waitForChannel();
    finish(channel.start());
    QFuture<void> sending = channel.sendFile(QStringLiteral("/nonexistent/archive"), {});
    waitForFinished(sending);
    // The missing file is reported as a SystemError, not as a TransferError, so callers can tell a
    // local fault from one of the connection.
    EXPECT_THROW(sending.waitForFinished(), SystemError);
    // Adds the bytes not yet encrypted to those encrypted but not yet written; zero means that not
    // even the beginning frame was queued.
    EXPECT_EQ(channel.connection()->bytesToWrite() + channel.connection()->encryptedBytesToWrite(), 0);
    phone.join();
}

TEST(TransferChannelTest, PeerToPeerOnlyWhenEveryInterfaceIsPeerToPeer)
{
    // An empty list must give false although no interface in it contradicts the rule, and one
    // ordinary interface beside a peer-to-peer one is enough for false.
    const std::vector<std::pair<QStringList, bool>> cases {
        { {}, false },
        { { "awdl0" }, true },
        { { "llw0" }, true },
        { { "awdl0", "llw0" }, true },
        { { "awdl0", "en0" }, false },
        { { "wlan0" }, false },
        { { "lo" }, false },
    };
    for (const auto& [names, expected] : cases)
        EXPECT_EQ(TransferChannel::isPeerToPeer(names), expected) << names.join(',').toStdString();
}

TEST(TransferChannelTest, OpensslCommandLineClientIsAPeer)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "the openssl program is not installed";

    HandListener listener;
    QProcess client;
    // With -quiet the client prints no session details, so its output is only what the listener
    // sent; -nocommands keeps it from taking input lines as commands of its own.
    client.start(openssl,
                 { "s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(listener.serverPort()), "-psk",
                   QString::fromLatin1(FakePhone::tlsKey(testSecret().data()).toHex()), "-psk_identity",
                   "moravelle-link", "-tls1_2", "-cipher", "PSK-AES128-GCM-SHA256", "-quiet", "-nocommands" });
    TransferChannel& channel = listener.waitForChannel();
    finish(channel.start());
    client.write(FakePhone::encode({ 8, QByteArray(1, '\x01') }));
    EXPECT_EQ(resultOf(channel.receive()), TransferMessage(TransferMessage::Proximity { true }));
    finish(channel.send(TransferMessage::Failure { "hello from the listener" }));
    QByteArray output;
    // The output may come in pieces, so it is gathered until the text is there, then compared as a
    // whole with the encoded frame, header included.
    waitUntil(&client, &QProcess::readyReadStandardOutput, [&] {
        output += client.readAllStandardOutput();
        return output.contains("hello from the listener");
    });
    EXPECT_EQ(output, FakePhone::encode({ 7, "hello from the listener" }));
    channel.connection()->abort();
    client.closeWriteChannel();
    // Waits for the client to exit, so that the QProcess is not destroyed while its program still
    // runs.
    waitUntil(&client, &QProcess::finished, [&] { return client.state() == QProcess::NotRunning; });
}
