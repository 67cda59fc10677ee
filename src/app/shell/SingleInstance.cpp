#include "app/shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray activateRequest = "activate\n";
// Followed by the path's bytes in Base64, so that no byte of a name can end or bend the line.
const QByteArray openPrefix = "open ";
const QByteArray acknowledgement = "ok\n";
// An open request for a path as long as the system allows, and then some.
constexpr qint64 longestRequest = 8192;

// The path that an open request names; none for anything that is no such request.
std::optional<QString> openedPath(const QByteArray& line)
{
    if (!line.startsWith(openPrefix) || !line.endsWith('\n'))
        return std::nullopt;
    const QByteArray encoded = line.mid(openPrefix.size(), line.size() - openPrefix.size() - 1);
    // Nothing but the Base64 alphabet, whatever the decoder would let pass.
    const auto isBase64
        = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='; };
    if (!std::all_of(encoded.begin(), encoded.end(), isBase64))
        return std::nullopt;
    const auto result = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& decoded = result.decoded;
    if (!result || decoded.isEmpty() || decoded.contains('\0') || !decoded.startsWith('/'))
        return std::nullopt;
    return QFile::decodeName(decoded);
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_socketPath(QDir(folder).filePath(QStringLiteral("instance.socket")))
    , m_lockPath(QDir(folder).filePath(QStringLiteral("instance.lock")))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFile >= 0)
        ::close(m_lockFile);
}

bool SingleInstance::claim()
{
    if (m_server)
        return true;
    // The kernel's lock on the open file: it ends with the process however that ends, so no lock
    // is ever stale, and taking it writes nothing that start-up would wait on the disk for.
    const int file = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return false;
    if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        ::close(file);
        return false;
    }
    m_lockFile = file;
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a crashed instance would refuse the listen; the lock proves it is stale.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        qWarning("Moravelle cannot listen for later starts: %s", qPrintable(m_server->errorString()));
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::readRequest);
    return true;
}

void SingleInstance::readRequest()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A line of our own protocol and nothing else; anything longer is not ours.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > longestRequest)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(longestRequest + 1);
            const std::optional<QString> path = openedPath(line);
            if (line == activateRequest || path) {
                socket->write(acknowledgement);
                socket->flush();
            }
            socket->disconnectFromServer();
            if (path)
                emit openRequested(*path);
            else if (line == activateRequest)
                emit activationRequested();
        });
    }
}

bool SingleInstance::askRunningInstanceToActivate(int timeoutMs)
{
    return send(activateRequest, timeoutMs);
}

bool SingleInstance::askRunningInstanceToOpen(const QString& path, int timeoutMs)
{
    const QByteArray request = openPrefix + QFile::encodeName(path).toBase64() + '\n';
    if (!openedPath(request) || request.size() > longestRequest)
        return false;
    return send(request, timeoutMs);
}

bool SingleInstance::send(const QByteArray& request, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The running instance may still be starting: its lock is taken before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(request);
            if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
            while (!socket.canReadLine()) {
                if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                    return false;
            }
            return socket.readLine() == acknowledgement;
        }
        QThread::msleep(50);
    }
    return false;
}
