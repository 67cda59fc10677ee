#include "support/FakePhone.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace FakePhoneDetail {

// The phone's own copy of the TLS key label.
constexpr char tlsLabel[] = "moravelle.link.tls.v2";

thread_local const FakePhone::Options* currentOptions = nullptr;

unsigned int pskCallback(SSL*, const char*, char* identity, unsigned int maxIdentityLength, unsigned char* psk,
                         unsigned int maxPskLength)
{
    const FakePhone::Options& options = *currentOptions;
    if (options.identity.size() + 1 > maxIdentityLength || std::size_t(options.key.size()) > maxPskLength)
        return 0;
    std::memcpy(identity, options.identity.c_str(), options.identity.size() + 1);
    std::memcpy(psk, options.key.constData(), std::size_t(options.key.size()));
    return unsigned(options.key.size());
}

std::string sslErrors()
{
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += buffer;
        text += "; ";
    }
    return text.empty() ? std::string("ssl failure") : text;
}

// Reads exactly `count` bytes; false at the end of the stream or on an error.
bool readExactly(SSL* ssl, char* into, std::size_t count, FakePhone::Report& report)
{
    std::size_t filled = 0;
    while (filled < count) {
        const int got = SSL_read(ssl, into + filled, int(count - filled));
        if (got <= 0) {
            const int error = SSL_get_error(ssl, got);
            // A connection aborted without TLS's own goodbye reads as an unexpected end of file.
            report.closedByPeer = error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL
                || (error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
            report.error = "read failed: " + sslErrors();
            return false;
        }
        filled += std::size_t(got);
    }
    return true;
}

bool readFrame(SSL* ssl, FakePhone::Report& report)
{
    unsigned char header[5];
    if (!readExactly(ssl, reinterpret_cast<char*>(header), 5, report))
        return false;
    const std::uint32_t length = (std::uint32_t(header[1]) << 24) | (std::uint32_t(header[2]) << 16)
        | (std::uint32_t(header[3]) << 8) | std::uint32_t(header[4]);
    FakePhone::Frame frame { header[0], QByteArray(qsizetype(length), '\0') };
    if (length > 0 && !readExactly(ssl, frame.payload.data(), length, report))
        return false;
    report.frames.push_back(std::move(frame));
    return true;
}

bool writeAll(SSL* ssl, const QByteArray& bytes, std::size_t recordSize, FakePhone::Report& report)
{
    std::size_t offset = 0;
    const std::size_t total = std::size_t(bytes.size());
    while (offset < total) {
        const std::size_t piece = recordSize == 0 ? total - offset : std::min(recordSize, total - offset);
        const int written = SSL_write(ssl, bytes.constData() + offset, int(piece));
        if (written <= 0) {
            report.error = "write failed: " + sslErrors();
            return false;
        }
        offset += std::size_t(written);
    }
    return true;
}

} // namespace FakePhoneDetail

using namespace FakePhoneDetail;

QByteArray FakePhone::encode(const Frame& frame)
{
    const auto length = std::uint32_t(frame.payload.size());
    QByteArray bytes;
    bytes.append(char(frame.type));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((length >> shift) & 0xFF));
    bytes.append(frame.payload);
    return bytes;
}

QByteArray FakePhone::derive(const QByteArray& secret, std::string_view label)
{
    QByteArray key(32, '\0');
    std::size_t length = 32;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    EVP_PKEY_derive_init(context);
    EVP_PKEY_CTX_set_hkdf_md(context, EVP_sha256());
    EVP_PKEY_CTX_set1_hkdf_key(context, reinterpret_cast<const unsigned char*>(secret.constData()), int(secret.size()));
    EVP_PKEY_CTX_add1_hkdf_info(context, reinterpret_cast<const unsigned char*>(label.data()), int(label.size()));
    EVP_PKEY_derive(context, reinterpret_cast<unsigned char*>(key.data()), &length);
    EVP_PKEY_CTX_free(context);
    return key;
}

QByteArray FakePhone::tlsKey(const QByteArray& secret)
{
    return derive(secret, tlsLabel);
}

FakePhone::FakePhone(std::uint16_t port, Options options, std::vector<Step> steps)
    : m_port(port)
    , m_options(std::move(options))
    , m_steps(std::move(steps))
    , m_thread([this] { run(); })
{
}

FakePhone::~FakePhone()
{
    if (m_thread.joinable())
        m_thread.join();
}

const FakePhone::Report& FakePhone::join()
{
    {
        std::unique_lock lock(m_mutex);
        if (!m_done) {
            QEventLoop loop;
            m_waiting = &loop;
            lock.unlock();
            loop.exec();
            lock.lock();
            m_waiting = nullptr;
        }
    }
    if (m_thread.joinable())
        m_thread.join();
    return m_report;
}

void FakePhone::go()
{
    const std::lock_guard lock(m_mutex);
    ++m_goes;
    m_went.notify_all();
}

void FakePhone::run()
{
    converse();
    const std::lock_guard lock(m_mutex);
    m_done = true;
    if (m_waiting)
        QMetaObject::invokeMethod(m_waiting, &QEventLoop::quit, Qt::QueuedConnection);
}

void FakePhone::converse()
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const std::string host = m_options.host.empty() ? std::string("127.0.0.1") : m_options.host;
    if (::getaddrinfo(host.c_str(), std::to_string(m_port).c_str(), &hints, &addresses) != 0) {
        m_report.error = "cannot resolve " + host;
        return;
    }
    int descriptor = -1;
    for (const addrinfo* address = addresses; address && descriptor < 0; address = address->ai_next) {
        descriptor = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (descriptor >= 0 && ::connect(descriptor, address->ai_addr, address->ai_addrlen) != 0) {
            ::close(descriptor);
            descriptor = -1;
        }
    }
    ::freeaddrinfo(addresses);
    if (descriptor < 0) {
        m_report.error = "connect failed";
        return;
    }
    if (m_options.silent) {
        char byte;
        while (::recv(descriptor, &byte, 1, 0) > 0) { }
        m_report.closedByPeer = true;
        ::close(descriptor);
        return;
    }

    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    SSL_CTX_set_min_proto_version(context.get(), m_options.minimumVersion);
    SSL_CTX_set_max_proto_version(context.get(), m_options.maximumVersion);
    if (!m_options.ciphers.empty())
        SSL_CTX_set_cipher_list(context.get(), m_options.ciphers.c_str());
    if (!m_options.suites.empty())
        SSL_CTX_set_ciphersuites(context.get(), m_options.suites.c_str());
    SSL_CTX_set_psk_client_callback(context.get(), pskCallback);
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    SSL_set_fd(ssl.get(), descriptor);
    currentOptions = &m_options;

    if (SSL_connect(ssl.get()) != 1) {
        m_report.error = "handshake failed: " + sslErrors();
        ::close(descriptor);
        return;
    }
    m_report.handshakeDone = true;
    m_report.version = SSL_version(ssl.get());
    m_report.cipher = SSL_CIPHER_get_protocol_id(SSL_get_current_cipher(ssl.get()));

    for (const Step& step : m_steps) {
        bool ok = true;
        switch (step.kind) {
        case Step::sendBytes:
            ok = writeAll(ssl.get(), step.bytes, step.recordSize, m_report);
            break;
        case Step::receiveFrame:
            ok = readFrame(ssl.get(), m_report);
            break;
        case Step::receiveUntilEnd:
            do {
                ok = readFrame(ssl.get(), m_report);
            } while (ok && m_report.frames.back().type != 5);
            break;
        case Step::receiveUntilRequest:
            do {
                ok = readFrame(ssl.get(), m_report);
            } while (ok && m_report.frames.back().type != 2);
            break;
        case Step::countUntilEnd:
            for (bool ended = false; ok && !ended;) {
                ok = readFrame(ssl.get(), m_report);
                if (!ok)
                    break;
                const Frame& frame = m_report.frames.back();
                ended = frame.type == 5;
                if (frame.type == 4)
                    m_report.archiveBytes += std::uint64_t(frame.payload.size());
                if (!ended)
                    m_report.frames.pop_back();
            }
            break;
        case Step::receiveUntilClosed:
            while (readFrame(ssl.get(), m_report)) { }
            ok = m_report.closedByPeer;
            if (ok)
                m_report.error.clear();
            break;
        case Step::sleep:
            std::this_thread::sleep_for(step.duration);
            break;
        case Step::pause: {
            std::unique_lock lock(m_mutex);
            m_went.wait(lock, [this] { return m_goes > 0; });
            --m_goes;
            break;
        }
        case Step::closeAfter:
            writeAll(ssl.get(), step.bytes, 0, m_report);
            SSL_shutdown(ssl.get());
            ::close(descriptor);
            return;
        }
        if (!ok)
            break;
    }
    SSL_shutdown(ssl.get());
    ::close(descriptor);
}
