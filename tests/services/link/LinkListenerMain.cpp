// A link service as the application runs it, announced through the host's avahi-daemon and
// listening on every address, for one paired phone. Tells what happens, a line each:
// "listening NAME PORT" once its listener is up, "connected NAME" when the phone is in. Ends with 0
// when that session ends, from either side: closing its input ends it from ours.
// Usage: link-listener PHONE_ID SECRET_HEX
#include "common/Clock.h"
#include "platform/dnssd/AvahiServiceAdvertiser.h"
#include "services/link/LinkService.h"
#include "support/FakeKeychain.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QUuid phoneID(arguments.value(1));
    const QByteArray secretBytes = QByteArray::fromHex(arguments.value(2).toLatin1());
    if (arguments.size() != 3 || phoneID.isNull() || secretBytes.size() != 32) {
        std::fprintf(stderr, "usage: link-listener PHONE_ID SECRET_HEX (64 hexadecimal digits)\n");
        return 2;
    }
    const LinkSecret secret(secretBytes);

    const QString pairingService = QStringLiteral("Moravelle.link-pairing");
    auto keychain = std::make_shared<FakeKeychain>();
    const PairedDevice phone { phoneID, QStringLiteral("Phone"), QStringLiteral("iOS"), secret, Clock::now() };
    keychain->put(pairingService, phoneID.toString(QUuid::WithoutBraces).toUpper(), LinkPairingStore::encode(phone),
                  KeychainAccess::unrestricted);

    LinkService::Configuration configuration { LinkPairingStore(pairingService, keychain), QUuid::createUuid(),
                                               QStringLiteral("Desk") };
    configuration.advertiser = std::make_shared<AvahiServiceAdvertiser>();
    configuration.temporaryFolder = QDir::tempPath();
    LinkService service(std::move(configuration));

    bool wasConnected = false;
    bool listening = false;
    QObject::connect(&service, &LinkService::loadingChanged, [&] {
        if (service.isLoadingPairings() || !service.isActive() || listening)
            return;
        if (!service.ports().contains(secret)) {
            std::fprintf(stderr, "link-listener: no listener for the phone (keyring status %d)\n",
                         int(service.pairingStoreStatus()));
            application.exit(1);
            return;
        }
        listening = true;
        say(QStringLiteral("listening %1 %2").arg(secret.serviceName()).arg(service.ports().value(secret)));
    });
    QObject::connect(&service, &LinkService::connectedDeviceChanged, [&] {
        if (service.connectedDevice()) {
            wasConnected = true;
            say(QStringLiteral("connected ") + service.connectedDevice()->name);
        } else if (wasConnected) {
            application.exit(0);
        }
    });
    QObject::connect(&service, &LinkService::lastErrorChanged, [&] {
        if (service.lastError())
            std::fprintf(stderr, "link-listener: %s\n", qPrintable(*service.lastError()));
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0)
            return;
        input.setEnabled(false);
        // Without a session there is nothing to see end.
        if (!service.connectedDevice())
            application.exit(wasConnected ? 0 : 1);
        service.stop();
    });

    // The constructor's read of the keyring may still run: start() reads it again and listens.
    service.start();
    return application.exec();
}
