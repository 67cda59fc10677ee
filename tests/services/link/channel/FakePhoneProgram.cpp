// The fake phone by hand: connects to a listener of the device link, sends a hello and prints
// every frame that comes back until the listener closes the connection.
//
//   fake-phone HOST PORT SECRET_HEX
#include "support/FakePhone.h"

#include <QCoreApplication>
#include <QUuid>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: fake-phone HOST PORT SECRET_HEX\n");
        return 2;
    }
    const QByteArray secret = QByteArray::fromHex(argv[3]);
    const int port = QByteArray(argv[2]).toInt();
    if (secret.size() != 32 || port <= 0 || port > 65535) {
        std::fprintf(stderr, "the port is 1 to 65535 and the secret 64 hexadecimal digits\n");
        return 2;
    }

    FakePhone::Options options;
    options.host = argv[1];
    options.key = FakePhone::tlsKey(secret);
    const QByteArray hello = R"({"protocolVersion":2,"deviceID":")"
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1()
        + R"(","deviceName":"Fake phone","platform":"phone"})";
    FakePhone phone(std::uint16_t(port), options,
                    { FakePhone::Step::send({ 1, hello }), FakePhone::Step::receiveAll() });
    const FakePhone::Report& report = phone.join();

    if (report.handshakeDone)
        std::printf("TLS version 0x%04x, cipher 0x%04x\n", report.version, report.cipher);
    for (const FakePhone::Frame& frame : report.frames) {
        const bool text = frame.type != 4 && frame.type != 8 && frame.type != 11;
        std::printf("frame %u, %lld bytes: %s\n", unsigned(frame.type), static_cast<long long>(frame.payload.size()),
                    text ? frame.payload.constData() : frame.payload.toHex().constData());
    }
    if (!report.error.empty()) {
        std::fprintf(stderr, "%s\n", report.error.c_str());
        return 1;
    }
    return 0;
}
