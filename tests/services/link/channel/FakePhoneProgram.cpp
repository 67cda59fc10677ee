// The fake phone by hand: connects to a listener of the device link, sends a hello, plays one mode
// and prints every frame that comes back once the listener closes the connection.
//
//   fake-phone HOST PORT SECRET_HEX [MODE]
//
// Modes:
//   push ARCHIVE                 sends the archive file as the phone sends one
//   serve ARCHIVE                waits for the listener to ask for the phone's vault and sends the
//                                archive file as its answer
//   answer                       answers each archive the listener sends with a result of one
//                                new item, as the phone confirms a merge
//   drag KIND TITLE [PREVIEW]    drags an item of that kind in from its left edge, one move every
//                                FAKE_PHONE_STEP_MS (300) milliseconds, and drops it; PREVIEW is a
//                                file whose bytes travel as the preview, image or not
//
// With FAKE_PHONE_STEP_MS set, an archive's chunks of 256 KiB go out one every that many
// milliseconds, so that its progress can be watched.
//
// The phone's identity is new at each run unless FAKE_PHONE_ID names one (a paired phone must
// come back under its own); FAKE_PHONE_NAME replaces "Fake phone".
#include "support/FakePhone.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>
#include <cstdio>

namespace fakephoneprogram {

bool readFile(const char* path, QByteArray& bytes)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return false;
    }
    bytes = file.readAll();
    return true;
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace fakephoneprogram

int main(int argc, char** argv)
{
    using namespace fakephoneprogram;
    QCoreApplication application(argc, argv);
    const QByteArray mode = argc > 4 ? QByteArray(argv[4]) : QByteArray();
    const bool push = argc == 6 && mode == "push";
    const bool serve = argc == 6 && mode == "serve";
    const bool answer = argc == 5 && mode == "answer";
    const bool drag = (argc == 7 || argc == 8) && mode == "drag";
    if (argc != 4 && !push && !serve && !answer && !drag) {
        std::fprintf(stderr,
                     "usage: fake-phone HOST PORT SECRET_HEX [push ARCHIVE | serve ARCHIVE | answer | drag KIND "
                     "TITLE [PREVIEW]]\n");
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
    const QByteArray hello = json({ { "protocolVersion", 2 },
                                    { "deviceID", id.toString(QUuid::WithoutBraces).toUpper() },
                                    { "deviceName", QString::fromUtf8(name) },
                                    { "platform", "phone" } });
    std::vector<FakePhone::Step> steps { FakePhone::Step::send({ 1, hello }) };
    const int stepMilliseconds = qEnvironmentVariableIntValue("FAKE_PHONE_STEP_MS");
    if (push || serve) {
        QByteArray archive;
        if (!readFile(argv[5], archive))
            return 2;
        // The listener's request for the vault, or the phone's offer of its own.
        steps.push_back(serve ? FakePhone::Step::receiveRequest() : FakePhone::Step::send({ 2, "send" }));
        steps.push_back(FakePhone::Step::send({ 3, QByteArray::number(archive.size()) }));
        for (qsizetype at = 0; at < archive.size(); at += 262'144) {
            if (stepMilliseconds > 0)
                steps.push_back(FakePhone::Step::sleepFor(std::chrono::milliseconds(stepMilliseconds)));
            steps.push_back(FakePhone::Step::send({ 4, archive.mid(at, 262'144) }));
        }
        steps.push_back(FakePhone::Step::send({ 5, {} }));
    }
    if (answer) {
        // A handful of sends in one run is all a walk needs.
        for (int i = 0; i < 8; ++i) {
            steps.push_back(FakePhone::Step::receiveArchive());
            steps.push_back(
                FakePhone::Step::send({ 6, json({ { "restored", 1 }, { "skipped", 0 }, { "conflicts", 0 } }) }));
        }
    }
    int moves = 0;
    if (drag) {
        QJsonObject item { { "kind", QString::fromUtf8(argv[5]) }, { "title", QString::fromUtf8(argv[6]) } };
        if (argc == 8) {
            QByteArray preview;
            if (!readFile(argv[7], preview))
                return 2;
            item["preview"] = QString::fromLatin1(preview.toBase64());
        }
        steps.push_back(FakePhone::Step::send({ 9, json(item) }));
        // From well inside the phone's screen to wholly past its left edge.
        for (int i = 0; i <= 20; ++i, ++moves) {
            const double crossed = i / 20.0;
            steps.push_back(FakePhone::Step::waitForGo());
            steps.push_back(FakePhone::Step::send({ 10,
                                                    json({ { "edge", "left" },
                                                           { "progress", std::min(1.0, 0.5 + crossed) },
                                                           { "along", 0.4 + 0.1 * crossed },
                                                           { "crossed", crossed } }) }));
        }
        steps.push_back(FakePhone::Step::waitForGo());
        steps.push_back(FakePhone::Step::send({ 11, QByteArray(1, '\x01') }));
        ++moves;
    }
    steps.push_back(FakePhone::Step::receiveAll());
    FakePhone phone(std::uint16_t(port), options, std::move(steps));
    QTimer pace;
    if (moves > 0) {
        QObject::connect(&pace, &QTimer::timeout, [&] {
            phone.go();
            if (--moves == 0)
                pace.stop();
        });
        pace.start(stepMilliseconds > 0 ? stepMilliseconds : 300);
    }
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
