// The fake phone by hand: connects to a listener of the device link, sends a hello (and, with
// "push", the archive file as the phone sends one) and prints every frame that comes back until
// the listener closes the connection.
//
//   fake-phone HOST PORT SECRET_HEX [push ARCHIVE]
//
// The phone's identity is new at each run unless FAKE_PHONE_ID names one (a paired phone must
// come back under its own); FAKE_PHONE_NAME replaces "Fake phone".
#include "support/FakePhone.h"

#include <QCoreApplication>
#include <QFile>
#include <QUuid>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool push = argc == 6 && QByteArray(argv[4]) == "push";
    if (argc != 4 && !push) {
        std::fprintf(stderr, "usage: fake-phone HOST PORT SECRET_HEX [push ARCHIVE]\n");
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
    const QUuid id = qEnvironmentVariableIsSet("FAKE_PHONE_ID") ? QUuid(qEnvironmentVariable("FAKE_PHONE_ID"))
                                                                : QUuid::createUuid();
    const QByteArray name = qEnvironmentVariableIsSet("FAKE_PHONE_NAME") ? qgetenv("FAKE_PHONE_NAME") : "Fake phone";
    const QByteArray hello = R"({"protocolVersion":2,"deviceID":")"
        + id.toString(QUuid::WithoutBraces).toUpper().toLatin1() + R"(","deviceName":")" + name
        + R"(","platform":"phone"})";
    std::vector<FakePhone::Step> steps { FakePhone::Step::send({ 1, hello }) };
    if (push) {
        QFile archive(QString::fromLocal8Bit(argv[5]));
        if (!archive.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[5]);
            return 2;
        }
        steps.push_back(FakePhone::Step::send({ 2, "send" }));
        steps.push_back(FakePhone::Step::send({ 3, QByteArray::number(archive.size()) }));
        while (!archive.atEnd())
            steps.push_back(FakePhone::Step::send({ 4, archive.read(262'144) }));
        steps.push_back(FakePhone::Step::send({ 5, {} }));
    }
    steps.push_back(FakePhone::Step::receiveAll());
    FakePhone phone(std::uint16_t(port), options, std::move(steps));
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
