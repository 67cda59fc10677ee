/*
 * Carries raw bytes, framed messages and whole files over one TLS connection whose key comes from
 * a pairing secret. The future-returning calls rest on two callback primitives, readExactly and
 * writeBytes; the socket's signals drive serveReader and serveWriters, which complete what waits
 * there. The first failure is kept in m_failure and passed to the start, the read and the writes
 * still waiting, and later calls meet the same one. TransferParameters has to be applied before
 * the handshake. Only one read may wait at a time, while writes may queue.
 */
#include "services/link/channel/TransferChannel.h"

#include "common/Error.h"
#include "common/SecureWipe.h"
#include "services/link/pairing/LinkProtocol.h"
#include "services/link/wire/TransferError.h"
#include "services/link/wire/TransferFrame.h"

#include <QFile>
#include <QNetworkInterface>
#include <QSslCipher>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TransferChannelDetail {

std::exception_ptr connectionFailed(const QString& detail = {})
{
    return std::make_exception_ptr(TransferError(TransferError::connectionFailed, detail));
}

// Ends the promise with either the error or the value. The closing finish() is needed in both
// cases, since a future with a result or an exception but no finish still counts as running.
template<typename T> void fulfil(QPromise<T>& promise, std::exception_ptr error, T value)
{
    if (error)
        promise.setException(error);
    else
        promise.addResult(std::move(value));
    promise.finish();
}

void fulfil(QPromise<void>& promise, std::exception_ptr error)
{
    if (error)
        promise.setException(error);
    promise.finish();
}

// QPromise cannot be copied, so the callbacks that complete it share it through a pointer.
template<typename T> std::shared_ptr<QPromise<T>> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

// The open file of one sendFile; closing ignores errors.
struct FileStream
{
    QString path;
    // Stays -1 until the Begin frame has been taken by the socket, so the destructor closes only a
    // file that was really opened.
    int descriptor = -1;
    // The size found before sending starts. It goes into Begin and the progress fraction; the end
    // of the file, not this number, ends the sending.
    qint64 size = 0;
    qint64 sent = 0;
    std::function<void(double)> progress;
    std::shared_ptr<QPromise<void>> promise;
    // Reads and sends the next chunk, or the end.
    std::function<void()> step;

    ~FileStream()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        // Dropped with its channel before the end: the caller still hears of it.
        if (promise && !promise->future().isFinished())
            fulfil(*promise, connectionFailed());
    }
};

} // namespace TransferChannelDetail

using namespace TransferChannelDetail;

// Copies of the parameters share one derived key, and the deleter wipes it when the last copy
// goes, including the copies held by the signal handlers below.
TransferParameters::TransferParameters(const LinkSecret& secret)
    : m_key(new QByteArray(secret.derive(QByteArrayView(LinkProtocol::tlsKeyLabel))), [](QByteArray* key) {
        secureWipe(*key);
        delete key;
    })
{
}

// A plain PSK suite involves no certificates, so there is nothing for peer verification to check:
// knowing the shared key is what proves the peer. The suite belongs to TLS 1.2, which is why the
// protocol is pinned to that version.
QSslConfiguration TransferParameters::configuration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2);
    configuration.setCiphers({ QSslCipher(QStringLiteral("PSK-AES128-GCM-SHA256")) });
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Nothing resumes a session.
    configuration.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    return configuration;
}

// Under any identity but the protocol's the authenticator is left without a key, and the handshake
// cannot complete.
void TransferParameters::authenticate(QSslPreSharedKeyAuthenticator* authenticator) const
{
    if (authenticator->identity() == QByteArrayView(LinkProtocol::pskIdentity))
        authenticator->setPreSharedKey(*m_key);
}

void TransferParameters::applyTo(QSslServer& server) const
{
    server.setSslConfiguration(configuration());
    server.setHandshakeTimeout(int(std::chrono::milliseconds(handshakeLimit).count()));
    // The handler captures a copy of the parameters, so the key lives as long as the server even
    // when the caller's object is gone.
    QObject::connect(&server, &QSslServer::preSharedKeyAuthenticationRequired, &server,
                     [self = *this](QSslSocket*, QSslPreSharedKeyAuthenticator* authenticator) {
                         self.authenticate(authenticator);
                     });
    // The sockets were taken when their handshake started; a full queue would stop the server.
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&server] {
        while (server.hasPendingConnections())
            server.nextPendingConnection();
    });
}

void TransferParameters::applyTo(QSslSocket& socket) const
{
    socket.setSslConfiguration(configuration());
    QObject::connect(
        &socket, &QSslSocket::preSharedKeyAuthenticationRequired, &socket,
        [self = *this](QSslPreSharedKeyAuthenticator* authenticator) { self.authenticate(authenticator); });
}

TransferParameters TransferChannel::parameters(const LinkSecret& secret)
{
    return TransferParameters(secret);
}

// Takes ownership of the socket. The limited read buffer makes a slow reader hold the peer back
// instead of letting unread data pile up in memory.
TransferChannel::TransferChannel(QSslSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
{
    socket->setParent(this);
    socket->setReadBufferSize(readBufferSize);
    tuneTcp();
    // Has no effect when start() has not been called yet; start() then finds the socket already
    // encrypted.
    connect(socket, &QSslSocket::encrypted, this, [this] { finishStart(nullptr); });
    connect(socket, &QAbstractSocket::readyRead, this, &TransferChannel::serveReader);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &TransferChannel::serveWriters);
    // An error is reported before the disconnect that follows it, and failAll keeps the first
    // failure, so waiting calls get this more precise error rather than the plain one from
    // `disconnected`.
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::AddressInUseError) // EADDRINUSE
            failAll(std::make_exception_ptr(TransferError(TransferError::addressInUse)));
        else if (error == QAbstractSocket::RemoteHostClosedError)
            failAll(connectionFailed());
        else
            failAll(connectionFailed(m_socket->errorString()));
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this] { failAll(connectionFailed()); });
    connect(socket, &QObject::destroyed, this, [this] { failAll(connectionFailed()); });
}

TransferChannel::~TransferChannel()
{
    // The socket is a child and is deleted only after this destructor has run, so its last signals
    // must not reach handlers that use members already gone.
    if (m_socket)
        m_socket->disconnect(this);
    failAll(connectionFailed());
}

// On an idle connection the first probe goes out after 4 seconds and the next ones 2 seconds
// apart. With a user timeout set, Linux lets that timeout, not the probe count, decide when an
// unanswered connection ends, so a silent peer is given up after about 15 seconds. A socket
// without a descriptor is left untouched.
void TransferChannel::tuneTcp()
{
    const int descriptor = int(m_socket->socketDescriptor());
    if (descriptor < 0)
        return;
    const auto set = [descriptor](int level, int option, int value) {
        ::setsockopt(descriptor, level, option, &value, sizeof value);
    };
    set(IPPROTO_TCP, TCP_NODELAY, 1);
    set(SOL_SOCKET, SO_KEEPALIVE, 1);
    set(IPPROTO_TCP, TCP_KEEPIDLE, 4);
    set(IPPROTO_TCP, TCP_KEEPINTVL, 2);
    set(IPPROTO_TCP, TCP_KEEPCNT, 3);
    // Keep-alive stays quiet while sent data waits for its acknowledgement; without this a peer
    // gone mid-transfer would be retried for many minutes.
    set(IPPROTO_TCP, TCP_USER_TIMEOUT, 15'000);
}

// Calling it again returns the same future. The handshake may have ended or failed before the
// first call, so both outcomes are looked up here instead of waiting for a signal that has already
// passed.
QFuture<void> TransferChannel::start()
{
    if (m_start)
        return m_start->future();
    m_start = startedPromise<void>();
    if (m_socket && m_socket->isEncrypted()) {
        finishStart(nullptr);
    } else if (!m_socket || m_failure) {
        finishStart(m_failure ? m_failure : connectionFailed());
    } else {
        QTimer::singleShot(TransferParameters::handshakeLimit, this, [this] {
            if (m_startClaimed)
                return;
            // Comes before abort(): the abort makes the socket disconnect, and the plain
            // connection error from that would otherwise become the result.
            finishStart(connectionFailed(QStringLiteral("The handshake did not finish in time.")));
            if (m_socket)
                m_socket->abort();
        });
    }
    return m_start->future();
}

void TransferChannel::finishStart(std::exception_ptr error)
{
    if (!m_start || m_startClaimed)
        return;
    // Claimed before the promise is fulfilled, because continuations can run inside finish() and
    // come back here, and a promise can end only once.
    m_startClaimed = true;
    fulfil(*m_start, error);
}

// Every name must match: awdl0 with llw0 gives true, awdl0 with en0 gives false. No names at all
// gives false, so an address that was not found never counts as peer-to-peer.
bool TransferChannel::isPeerToPeer(const QStringList& interfaceNames)
{
    if (interfaceNames.isEmpty())
        return false;
    for (const QString& name : interfaceNames) {
        if (!name.startsWith(QLatin1String("awdl")) && !name.startsWith(QLatin1String("llw")))
            return false;
    }
    return true;
}

bool TransferChannel::isPeerToPeer() const
{
    if (!m_socket)
        return false;
    // Several interfaces can carry the same address, so all that do are collected and judged
    // together. The tolerant comparison matches an IPv4 address with its IPv6-mapped form, which a
    // dual-stack socket may report.
    const QHostAddress local = m_socket->localAddress();
    QStringList names;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().isEqual(local, QHostAddress::TolerantConversion)) {
                names << interface.name();
                break;
            }
        }
    }
    return isPeerToPeer(names);
}

void TransferChannel::failAll(std::exception_ptr error)
{
    finishStart(error);
    if (m_failure)
        return;
    // Set before the reader is served, since its callback may start another read. If a header and
    // 200 of 300 payload bytes have arrived, the header is served, the payload read takes the 200
    // bytes and then ends with this failure instead of waiting forever.
    m_failure = error;
    // What arrived before the end is still read.
    serveReader();
    if (m_reader) {
        const ReadDone done = std::move(m_reader->done);
        m_reader.reset();
        done(error, {});
    }
    // The list is emptied first, so a callback that writes again does not change it during the
    // loop; that new write fails at once on m_failure.
    auto writers = std::exchange(m_writers, {});
    for (const WriteDone& done : writers)
        done(error);
}

std::exception_ptr TransferChannel::socketFailure() const
{
    return m_failure ? m_failure : connectionFailed();
}

// Calls `done` once, with exactly `count` bytes or an error, possibly before returning. The reader
// is served at once because bytes already buffered bring no new readyRead.
void TransferChannel::readExactly(qsizetype count, ReadDone done)
{
    Q_ASSERT(!m_reader);
    m_reader = PendingRead { count, std::move(done), {} };
    serveReader();
    if (m_reader && (m_failure || !m_socket)) {
        const ReadDone waiting = std::move(m_reader->done);
        m_reader.reset();
        waiting(socketFailure(), {});
    }
}

void TransferChannel::serveReader()
{
    if (!m_reader || !m_socket)
        return;
    PendingRead& reader = *m_reader;
    // Takes what has arrived and asks for all that is missing: only a read that the socket's
    // buffer cannot satisfy has it decrypt more, and once that buffer and the one beneath it are
    // full, nothing else would.
    if (reader.bytes.size() < reader.count && m_socket->bytesAvailable() > 0) {
        const qsizetype had = reader.bytes.size();
        // Grows to the full count, reads behind what is there and cuts back to what came. With 4
        // of 10 bytes held and 3 available, the buffer goes to 10, then to 7, and the read keeps
        // waiting. A failed read returns -1 and counts as nothing.
        reader.bytes.resize(reader.count);
        const qint64 got = m_socket->read(reader.bytes.data() + had, reader.count - had);
        reader.bytes.truncate(had + qsizetype(std::max<qint64>(got, 0)));
    }
    if (reader.bytes.size() < reader.count)
        return;
    // Bytes and callback are moved out before the reset, as `reader` refers into m_reader. The
    // reader must be free when `done` runs, because receive() starts its payload read from there.
    QByteArray bytes = std::move(reader.bytes);
    const ReadDone done = std::move(reader.done);
    m_reader.reset();
    done(nullptr, std::move(bytes));
}

// `done` without an error means that the socket has room for more, not that the peer has received
// the bytes. It may run before this returns.
void TransferChannel::writeBytes(const QByteArray& bytes, WriteDone done)
{
    if (m_failure || !m_socket) {
        done(socketFailure());
        return;
    }
    if (m_socket->write(bytes) != bytes.size()) {
        done(connectionFailed(m_socket->errorString()));
        return;
    }
    m_writers.push_back(std::move(done));
    serveWriters();
}

void TransferChannel::serveWriters()
{
    // Counts both the bytes not yet encrypted and the encrypted ones not yet handed to the system.
    // Above the mark writers wait, which keeps a large file from being buffered whole.
    if (!m_socket || m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() >= writeWatermark)
        return;
    // Taken out first because a callback may write again and add a writer, as the one after
    // sendFile's Begin does.
    auto writers = std::exchange(m_writers, {});
    for (const WriteDone& done : writers)
        done(nullptr);
}

QFuture<void> TransferChannel::write(const QByteArray& bytes)
{
    auto promise = startedPromise<void>();
    writeBytes(bytes, [promise](std::exception_ptr error) { fulfil(*promise, error); });
    return promise->future();
}

QFuture<QByteArray> TransferChannel::read(qsizetype count)
{
    auto promise = startedPromise<QByteArray>();
    readExactly(count,
                [promise](std::exception_ptr error, QByteArray bytes) { fulfil(*promise, error, std::move(bytes)); });
    return promise->future();
}

// Encoding may throw; that error also arrives through the future, so callers have one place to
// look.
QFuture<void> TransferChannel::send(const TransferMessage& message)
{
    auto promise = startedPromise<void>();
    QByteArray frame;
    try {
        frame = TransferFrame::encode(message);
    } catch (...) {
        fulfil(*promise, std::current_exception());
        return promise->future();
    }
    writeBytes(frame, [promise](std::exception_ptr error) { fulfil(*promise, error); });
    return promise->future();
}

QFuture<TransferMessage> TransferChannel::receive()
{
    auto promise = std::make_shared<QPromise<TransferMessage>>();
    promise->start();
    // Decoding may throw on a malformed payload, and this turns it into the future's error rather
    // than letting it escape into the socket's signal handler.
    const auto deliver = [promise](std::exception_ptr error, quint8 type, const QByteArray& payload) {
        if (!error) {
            try {
                promise->addResult(TransferFrame::decode(type, payload));
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (error)
            promise->setException(error);
        promise->finish();
    };
    readExactly(TransferFrame::headerSize, [this, deliver](std::exception_ptr error, QByteArray header) {
        if (error) {
            deliver(error, 0, {});
            return;
        }
        const auto type = quint8(header[0]);
        // The header is one type byte and a big-endian length: 00 00 01 00 means 256 payload
        // bytes. The length is the peer's claim, so it is checked before readExactly allocates a
        // buffer of that size.
        const quint32 length = qFromBigEndian<quint32>(header.constData() + 1);
        if (length > TransferFrame::maximumPayloadLength) {
            deliver(std::make_exception_ptr(TransferError(TransferError::unexpectedMessage)), type, {});
            return;
        }
        if (length == 0) {
            deliver(nullptr, type, {});
            return;
        }
        readExactly(qsizetype(length),
                    [deliver, type](std::exception_ptr error, QByteArray payload) { deliver(error, type, payload); });
    });
    return promise->future();
}

// Sends Begin with the size, then the chunks, then End. A file of two and a half chunks gives
// three Chunk frames with progress 0.4, 0.8 and 1.0; an empty one gives only Begin and End,
// without progress.
QFuture<void> TransferChannel::sendFile(const QString& path, std::function<void(double)> progress)
{
    auto stream = std::make_shared<FileStream>();
    stream->path = path;
    stream->progress = std::move(progress);
    stream->promise = startedPromise<void>();
    QFuture<void> future = stream->promise->future();

    const QByteArray nativePath = QFile::encodeName(path);
    struct stat attributes
    {
    };
    // Done before anything is sent, so a missing file fails the future without the peer seeing a
    // Begin.
    if (::stat(nativePath.constData(), &attributes) != 0) {
        fulfil(*stream->promise, std::make_exception_ptr(SystemError(QStringLiteral("read the size of"), path, errno)));
        return future;
    }
    stream->size = attributes.st_size;

    // Holds the stream weakly, as the stream owns this function and a strong reference would keep
    // both alive forever. Between steps the waiting write callback or the queued call keeps the
    // stream alive.
    stream->step = [this, weakStream = std::weak_ptr(stream)] {
        const auto stream = weakStream.lock();
        if (!stream)
            return;
        QByteArray chunk(chunkSize, Qt::Uninitialized);
        qsizetype filled = 0;
        // read() may return less than asked, so it is repeated until the chunk is full or the file
        // ends; an interrupted call is simply retried.
        while (filled < chunk.size()) {
            const ssize_t count = ::read(stream->descriptor, chunk.data() + filled, size_t(chunk.size() - filled));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                fulfil(*stream->promise,
                       std::make_exception_ptr(SystemError(QStringLiteral("read"), stream->path, errno)));
                return;
            }
            if (count == 0)
                break;
            filled += count;
        }
        if (filled == 0) {
            writeBytes(TransferFrame::encode(TransferMessage::End {}),
                       [stream](std::exception_ptr error) { fulfil(*stream->promise, error); });
            return;
        }
        chunk.truncate(filled);
        stream->sent += filled;
        // The size may be 0 although bytes were read, for instance when the file grew after it was
        // measured; that counts as complete instead of dividing by zero.
        const double fraction = stream->size < 1 ? 1.0 : double(stream->sent) / double(stream->size);
        writeBytes(TransferFrame::encode(TransferMessage::Chunk { std::move(chunk) }),
                   [this, stream, fraction](std::exception_ptr error) {
                       if (error) {
                           fulfil(*stream->promise, error);
                           return;
                       }
                       // Queued before the next step, so the fractions arrive in order, and
                       // dropped if the channel goes first.
                       if (stream->progress)
                           QMetaObject::invokeMethod(
                               this, [progress = stream->progress, fraction] { progress(fraction); },
                               Qt::QueuedConnection);
                       // Through the event loop, so that a socket that never fills does not deepen the stack.
                       QMetaObject::invokeMethod(
                           this, [stream] { stream->step(); }, Qt::QueuedConnection);
                   });
    };
    writeBytes(TransferFrame::encode(TransferMessage::Begin { stream->size }),
               [stream, nativePath](std::exception_ptr error) {
                   if (error) {
                       fulfil(*stream->promise, error);
                       return;
                   }
                   stream->descriptor = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
                   if (stream->descriptor < 0) {
                       fulfil(*stream->promise,
                              std::make_exception_ptr(SystemError(QStringLiteral("open"), stream->path, errno)));
                       return;
                   }
                   stream->step();
               });
    return future;
}
