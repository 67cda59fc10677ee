// Publishes one service through AvahiServiceAdvertiser and tells what happens to it, a line each:
// "available", "unavailable", "established", "failed REASON". Ends when its input closes.
// Usage: dnssd-publisher NAME TYPE PORT
#include "platform/dnssd/AvahiServiceAdvertiser.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    // Output to a pipe is buffered in blocks, so without the flush a reader waiting for a line
    // might get it only when the program ends.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    // The program's own name counts as the first of the four.
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: dnssd-publisher NAME TYPE PORT\n");
        return 2;
    }

    AvahiServiceAdvertiser advertiser;
    QObject::connect(&advertiser, &ServiceAdvertiser::availabilityChanged, [](bool available) {
        say(available ? QStringLiteral("available") : QStringLiteral("unavailable"));
    });
    // Declared after the advertiser and so destroyed before it, while the advertiser still exists.
    // The signals are connected once advertise() has returned, so what is printed is what the
    // event loop delivers later.
    const std::unique_ptr<ServiceAdvertisement> advertisement
        = advertiser.advertise(arguments[1], arguments[2], quint16(arguments[3].toUInt()));
    QObject::connect(advertisement.get(), &ServiceAdvertisement::established,
                     [] { say(QStringLiteral("established")); });
    QObject::connect(advertisement.get(), &ServiceAdvertisement::failed,
                     [](const QString& reason) { say(QStringLiteral("failed ") + reason); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        // The content does not matter, but it has to be read, or the notifier would fire again for
        // the same bytes. Zero means the input was closed and a negative result that reading
        // failed; both end the program.
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            application.quit();
    });
    return application.exec();
}
