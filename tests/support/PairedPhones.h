#pragma once

#include "services/link/LinkService.h"
#include "support/Completion.h"
#include "support/FakeKeychain.h"
#include "support/FakePhone.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

// Paired phones for the screens' tests: their pairing items in a fake keychain, a link service
// that has read them, and a phone connected to it over the loopback.
namespace PairedPhones {

// Stores the pairing item of a new phone and returns its record.
inline PairedDevice pair(FakeKeychain& keychain, const QString& service, const QString& name, Timestamp pairedAt)
{
    const PairedDevice device { QUuid::createUuid(), name, QStringLiteral("iOS"),
                                LinkSecret(QUuid::createUuid().toRfc4122() + QUuid::createUuid().toRfc4122()),
                                pairedAt };
    keychain.put(service, device.id.toString(QUuid::WithoutBraces).toUpper(), LinkPairingStore::encode(device),
                 KeychainAccess::unrestricted);
    return device;
}

inline bool itemPresent(FakeKeychain& keychain, const QString& service, const PairedDevice& device)
{
    return keychain.value(service, device.id.toString(QUuid::WithoutBraces).toUpper()).has_value();
}

// Listens on the loopback only and announces nothing.
inline LinkService::Configuration configuration(std::shared_ptr<Keychain> keychain, const QString& service)
{
    LinkService::Configuration result { LinkPairingStore(service, std::move(keychain)), QUuid::createUuid(),
                                        QStringLiteral("Desk") };
    result.advertises = false;
    result.listenAddress = QHostAddress::LocalHost;
    result.temporaryFolder = QDir::tempPath();
    return result;
}

// Waits until the service has read the keyring.
inline void waitForPairings(LinkService& service)
{
    waitUntil(&service, &LinkService::loadingChanged, [&] { return !service.isLoadingPairings(); });
}

inline std::unique_ptr<LinkService> makeService(std::shared_ptr<Keychain> keychain, const QString& service)
{
    auto link = std::make_unique<LinkService>(configuration(std::move(keychain), service));
    waitForPairings(*link);
    return link;
}

// The phone's hello frame under its own identity.
inline FakePhone::Frame hello(const PairedDevice& device)
{
    return { 1,
             QJsonDocument(QJsonObject {
                               { QStringLiteral("protocolVersion"), 2 },
                               { QStringLiteral("deviceID"), device.id.toString(QUuid::WithoutBraces).toUpper() },
                               { QStringLiteral("deviceName"), device.name },
                               { QStringLiteral("platform"), device.platform },
                           })
                 .toJson(QJsonDocument::Compact) };
}

// Starts the service and connects the phone, which says hello and then runs `steps` (by default it
// stays connected until the service lets it go); returns once its session is current.
inline std::unique_ptr<FakePhone> connect(LinkService& service, const PairedDevice& device,
                                          std::vector<FakePhone::Step> steps = { FakePhone::Step::receiveAll() })
{
    service.start();
    waitForPairings(service);
    FakePhone::Options options;
    options.key = FakePhone::tlsKey(device.secret.data());
    steps.insert(steps.begin(), FakePhone::Step::send(hello(device)));
    auto phone = std::make_unique<FakePhone>(service.ports().value(device.secret), options, std::move(steps));
    waitUntil(&service, &LinkService::connectedDeviceChanged, [&] {
        return service.session() && service.connectedDevice() && service.connectedDevice()->id == device.id;
    });
    return phone;
}

} // namespace PairedPhones
