/*
 * Passes requests from the input descriptor to the host and the answers back, in order, through a
 * queue. readInput() gathers a frame and queues what it parsed, startNext() hands over one
 * request, and answer() writes its outcome and schedules the next start. m_busy holds the queue
 * while the host works, m_inputEnded turns what is left into cancellations, and m_over stops all
 * writing once the session has ended. Nothing is read before start().
 */
#include "autofill-host/HostProtocolSession.h"

#include "autofill-host/AutoFillHost.h"
#include "autofill-host/HostOutcome.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

HostProtocolSession::HostProtocolSession(AutoFillHost& host, int input, int output, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_input(input)
    , m_output(output)
{
    connect(&m_host, &AutoFillHost::finished, this, &HostProtocolSession::answer);
}

HostProtocolSession::~HostProtocolSession() = default;

void HostProtocolSession::start()
{
    m_notifier = new QSocketNotifier(m_input, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HostProtocolSession::readInput);
}

void HostProtocolSession::readInput()
{
    // One read per wake-up, never past the frame being read: the descriptor stays blocking and a
    // frame too long is refused before its payload is read.
    char buffer[1 << 16];
    // For a length of 100000 the reads ask for 4, then 65536, then 34464 bytes if each is met in
    // full. A complete frame is taken before this returns, so `wanted` is not 0 on the next
    // wake-up and a read of 0 bytes does mean the end of the input.
    const auto wanted = size_t(std::min<qsizetype>(m_reader.missingByteCount(), sizeof buffer));
    ssize_t got;
    do
        got = ::read(m_input, buffer, wanted);
    while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    // A failed read is treated like the end of the input, and a frame still incomplete is dropped
    // without an answer.
    if (got <= 0) {
        endInput(0);
        return;
    }
    m_reader.feed(QByteArrayView(buffer, got));
    if (m_reader.refused()) {
        endInput(1, QStringLiteral("The request is longer than %1 bytes.").arg(HostFrameReader::maximumLength));
        return;
    }
    if (!m_reader.hasFrame())
        return;
    Waiting waiting;
    try {
        // The frame is taken before it is parsed, so after a bad one the reader already stands at
        // the next header. The error is queued in its place to keep the answers in order.
        waiting.request = HostProtocol::parseRequest(m_reader.takeFrame());
    } catch (const HostProtocolError& error) {
        waiting.error = error.localizedDescription();
    }
    m_waiting.append(std::move(waiting));
    startNext();
}

void HostProtocolSession::endInput(int status, std::optional<QString> error)
{
    if (m_inputEnded)
        return;
    m_inputEnded = true;
    m_status = status;
    m_finalError = std::move(error);
    if (m_notifier)
        m_notifier->setEnabled(false);
    // The cancelled request comes back through answer(), which then schedules startNext() to
    // finish the session. If the host had already ended it, its real outcome is answered instead.
    if (m_busy)
        m_host.cancel();
    else
        startNext();
}

void HostProtocolSession::startNext()
{
    while (!m_busy && !m_over && !m_waiting.isEmpty()) {
        Waiting waiting = m_waiting.takeFirst();
        if (!waiting.request) {
            JsonWriter writer = HostProtocol::makeWriter();
            HostProtocol::writeError(writer, waiting.error);
            write(writer);
            continue;
        }
        if (m_inputEnded) {
            // Nobody is left to answer the interface.
            answer(HostOutcome::userCanceled());
            continue;
        }
        m_busy = true;
        const HostRequest& request = *waiting.request;
        switch (request.kind) {
        case HostRequest::Kind::list:
        case HostRequest::Kind::listCodes:
            m_host.list(request.serviceIdentifiers, request.kind == HostRequest::Kind::listCodes);
            break;
        case HostRequest::Kind::provide:
        case HostRequest::Kind::provideWithoutUI:
            m_host.provide(request.credentialRequest, request.kind == HostRequest::Kind::provideWithoutUI);
            break;
        case HostRequest::Kind::configure:
            m_host.configure();
            break;
        }
    }
    // Reached with nothing running and nothing queued, so the final error comes after every other
    // answer.
    if (!m_busy && !m_over && m_inputEnded && m_waiting.isEmpty()) {
        if (m_finalError) {
            JsonWriter writer = HostProtocol::makeWriter();
            HostProtocol::writeError(writer, *m_finalError);
            write(writer);
            // A failed write has already emitted ended(1), and a second ended() must not follow.
            if (m_over)
                return;
        }
        m_over = true;
        emit ended(m_status);
    }
}

void HostProtocolSession::answer(const HostOutcome& outcome)
{
    if (m_over)
        return;
    {
        // The inner block destroys the writer, and the secrets in it, before the next request is
        // scheduled.
        JsonWriter writer = HostProtocol::makeWriter();
        HostProtocol::writeAnswer(writer, outcome);
        write(writer);
    }
    // When not busy, the call came from the loop in startNext(), which goes on by itself.
    if (!m_busy)
        return;
    m_busy = false;
    // Not from within the host's signal: the next request starts once its end is over.
    QMetaObject::invokeMethod(this, &HostProtocolSession::startNext, Qt::QueuedConnection);
}

void HostProtocolSession::write(JsonWriter& writer)
{
    if (m_over)
        return;
    std::span<const char> bytes = HostProtocol::frame(writer);
    // A write may take only part: if 100 of 304 bytes are accepted, the loop goes on with the
    // remaining 204.
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_output, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Nobody reads the answers any more.
            m_over = true;
            if (m_notifier)
                m_notifier->setEnabled(false);
            // m_over is already set, so the answer to this cancellation is not written.
            if (m_busy)
                m_host.cancel();
            emit ended(1);
            return;
        }
        bytes = bytes.subspan(size_t(written));
    }
}
