#pragma once

#include "services/link/pairing/LinkSecret.h"
#include "services/link/wire/TransferMessage.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QSslPreSharedKeyAuthenticator;
class QSslServer;
class QSslSocket;

// How the listener of one pairing sets up its connections: TLS 1.2 with the one pre-shared-key
// cipher and no certificate, the key derived from the pairing's secret.
class TransferParameters
{
public:
    // A peer that opens a connection and never finishes the handshake loses it after this.
    static constexpr std::chrono::seconds handshakeLimit { 10 };

    explicit TransferParameters(const LinkSecret& secret);

    QSslConfiguration configuration() const;
    // Hands out the key only to a client that presents the link's identity; without a key the
    // handshake fails.
    void authenticate(QSslPreSharedKeyAuthenticator* authenticator) const;

    // Every connection `server` accepts gets the configuration, the key and the handshake limit.
    // The server's own queue of finished handshakes is emptied as it fills: connections are taken
    // as they start their handshake (QSslServer::startedEncryptionHandshake).
    void applyTo(QSslServer& server) const;
    // The same for one socket accepted by hand, before its server encryption starts.
    void applyTo(QSslSocket& socket) const;

private:
    // Shared by the handlers that outlive this value; wiped with the last of them.
    std::shared_ptr<const QByteArray> m_key;
};

// One TLS connection with the phone, moving frames over it. It runs on the thread of its socket,
// as does every continuation of its futures. Failures are TransferError unless told otherwise.
class TransferChannel : public QObject
{
    Q_OBJECT
public:
    // Writes wait while this much or more is queued on the socket.
    static constexpr qint64 writeWatermark = 1 << 20;
    // The most the socket keeps unread; beyond it the sender is held back by TCP.
    static constexpr qint64 readBufferSize = 8 << 20;
    // An archive's chunks; one is in memory at a time.
    static constexpr qint64 chunkSize = 262'144;

    static TransferParameters parameters(const LinkSecret& secret);

    // Takes over `socket` (accepted and configured with `parameters`) and tunes its TCP options;
    // starts nothing.
    explicit TransferChannel(QSslSocket* socket, QObject* parent = nullptr);
    ~TransferChannel() override;

    // Owners abort it to end the link.
    QSslSocket* connection() const { return m_socket; }

    // Ends once the handshake is done. Fails with connectionFailed when the handshake fails, the
    // connection closes or the handshake limit passes first (the connection is then aborted),
    // with addressInUse when the system reports the address in use. Ends exactly once.
    QFuture<void> start();

    // True when the connection runs over peer-to-peer Wi-Fi alone.
    bool isPeerToPeer() const;
    // True when there is at least one name and every one begins with "awdl" or "llw".
    static bool isPeerToPeer(const QStringList& interfaceNames);

    // One frame in one write. A message that cannot be encoded fails before anything is written,
    // with the encoder's error.
    QFuture<void> send(const TransferMessage& message);
    // The next frame's message. A declared length past the maximum fails with unexpectedMessage
    // before any payload byte is read; decoding failures are TransferFrame::decode's. One caller
    // at a time.
    QFuture<TransferMessage> receive();

    // Queues `bytes` and ends once less than writeWatermark waits to be sent.
    QFuture<void> write(const QByteArray& bytes);
    // Exactly `count` bytes. One caller at a time.
    QFuture<QByteArray> read(qsizetype count);

    // Streams the file as begin, chunks and end. After each chunk `progress` gets the fraction
    // sent, later through the event loop, not awaited. File failures are SystemError.
    QFuture<void> sendFile(const QString& path, std::function<void(double)> progress);

private:
    using ReadDone = std::function<void(std::exception_ptr, QByteArray)>;
    using WriteDone = std::function<void(std::exception_ptr)>;

    void readExactly(qsizetype count, ReadDone done);
    void writeBytes(const QByteArray& bytes, WriteDone done);
    void serveReader();
    void serveWriters();
    void failAll(std::exception_ptr error);
    std::exception_ptr socketFailure() const;
    void finishStart(std::exception_ptr error);
    void tuneTcp();

    QPointer<QSslSocket> m_socket;
    std::shared_ptr<QPromise<void>> m_start;
    bool m_startClaimed = false;
    bool m_ended = false;
    std::exception_ptr m_failure;
    struct PendingRead
    {
        qsizetype count;
        ReadDone done;
        // What has arrived of it.
        QByteArray bytes;
    };
    std::optional<PendingRead> m_reader;
    std::deque<WriteDone> m_writers;
};
