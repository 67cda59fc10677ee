#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The phone end of the device link, written apart from the application's own link code: its TLS
// is OpenSSL's SSL API and its frames its own. It runs one scripted conversation on a thread of its
// own against a listener on this machine.
class FakePhone
{
public:
    struct Frame
    {
        std::uint8_t type = 0;
        QByteArray payload;
        bool operator==(const Frame&) const = default;
    };

    // One step of a conversation.
    struct Step
    {
        enum Kind
        {
            // Writes `bytes` in TLS records of at most `recordSize` bytes (all at once when 0).
            sendBytes,
            // Reads one frame into the report.
            receiveFrame,
            // Reads frames into the report until an end frame (type 5) has been read.
            receiveUntilEnd,
            // Reads frames into the report until a request (type 2) has been read.
            receiveUntilRequest,
            // Writes `bytes`, then closes the TLS session and the connection.
            closeAfter,
            // Reads frames up to an end frame, keeping only the count of chunk bytes.
            countUntilEnd,
            // Reads frames into the report until the listener closes the connection.
            receiveUntilClosed,
            // Waits for go(): the phone stays quiet, and reads nothing, while the test acts.
            pause,
            // Stays quiet for `duration`, as a phone on a slow network would (for walks by hand;
            // tests wait for events, never for time).
            sleep,
        };
        Kind kind = sendBytes;
        QByteArray bytes;
        std::size_t recordSize = 0;
        std::chrono::milliseconds duration {};

        static Step send(const Frame& frame, std::size_t recordSize = 0)
        {
            return { sendBytes, encode(frame), recordSize };
        }
        static Step raw(QByteArray bytes, std::size_t recordSize = 0)
        {
            return { sendBytes, std::move(bytes), recordSize };
        }
        static Step receive() { return { receiveFrame, {}, 0 }; }
        static Step receiveArchive() { return { receiveUntilEnd, {}, 0 }; }
        static Step receiveRequest() { return { receiveUntilRequest, {}, 0 }; }
        static Step countArchive() { return { countUntilEnd, {}, 0 }; }
        static Step receiveAll() { return { receiveUntilClosed, {}, 0 }; }
        static Step closeHalfWay(QByteArray bytes) { return { closeAfter, std::move(bytes), 0 }; }
        static Step waitForGo() { return { pause, {}, 0 }; }
        static Step sleepFor(std::chrono::milliseconds duration) { return { sleep, {}, 0, duration }; }
    };

    struct Options
    {
        // A name or an address; this machine's loopback when empty.
        std::string host;
        QByteArray key;
        std::string identity = "moravelle-link";
        int minimumVersion = 0x0303;
        int maximumVersion = 0x0303;
        // TLS 1.2 cipher list and TLS 1.3 suites, in OpenSSL's names.
        std::string ciphers = "PSK-AES128-GCM-SHA256";
        std::string suites;
        // Opens TCP and says nothing until the listener closes it.
        bool silent = false;
    };

    struct Report
    {
        bool handshakeDone = false;
        int version = 0;
        int cipher = 0;
        std::vector<Frame> frames;
        // Empty when every step ran.
        std::string error;
        // The chunk bytes of countArchive.
        std::uint64_t archiveBytes = 0;
        // The listener closed the connection while the phone was reading.
        bool closedByPeer = false;
    };

    // The frame as the phone writes it: type, big-endian length, payload.
    static QByteArray encode(const Frame& frame);
    // The TLS key the phone derives from a pairing secret, on its own.
    // 32 bytes of HKDF-SHA256 of a pairing secret with a label, no salt, as the phone derives them.
    static QByteArray derive(const QByteArray& secret, std::string_view label);
    static QByteArray tlsKey(const QByteArray& secret);

    // Connects to the options' host at `port` and runs `steps` on a thread; join() waits for it.
    FakePhone(std::uint16_t port, Options options, std::vector<Step> steps);
    ~FakePhone();
    FakePhone(const FakePhone&) = delete;
    FakePhone& operator=(const FakePhone&) = delete;

    // Runs this thread's event loop until the conversation is over, so that the listener's side
    // goes on meanwhile.
    const Report& join();
    // Lets the conversation past one pause.
    void go();

private:
    void run();
    void converse();

    std::uint16_t m_port;
    Options m_options;
    std::vector<Step> m_steps;
    Report m_report;
    std::mutex m_mutex;
    bool m_done = false;
    int m_goes = 0;
    std::condition_variable m_went;
    QEventLoop* m_waiting = nullptr;
    std::thread m_thread;
};
