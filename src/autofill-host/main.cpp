// moravelle-autofill: the AutoFill host. It loads the plug-in from beside itself and plays the
// desktop's part for it; it holds no key, reads no file of logins and never talks to the
// application.
#include "autofill-host/AutoFillHost.h"
#include "autofill-host/HostProtocolSession.h"
#include "autofill-host/fill/FillCommand.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "platform/process/ProcessDumps.h"

#include <QApplication>
#include <QLockFile>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int usageStatus = 64;

int usage()
{
    std::fprintf(stderr,
                 "Usage: moravelle-autofill COMMAND\n"
                 "\n"
                 "  configure                   Set up Password AutoFill; prints \"Done\" once set up.\n"
                 "  fill [--code] [--url URL]   Fill a login (or with --code a one-time code) into the\n"
                 "                              window in front.\n"
                 "  --protocol                  Answer requests on stdin and stdout: frames of a 4-byte\n"
                 "                              little-endian length and one JSON object.\n"
                 "\n"
                 "For the tests only: --test-plugin FILE, before the command, loads FILE from beside\n"
                 "this program in place of the AutoFill plug-in.\n");
    return usageStatus;
}

int configure(AutoFillHost& host)
{
    int status = 1;
    QObject::connect(&host, &AutoFillHost::finished, [&](const HostOutcome& outcome) {
        if (outcome.kind == HostOutcome::Kind::configured) {
            try {
                AutoFillSharedStore store;
                store.defaults().setValue(AutoFillSharedStore::hostEnabledKey, true);
                store.defaults().sync();
                std::printf("Done\n");
                status = 0;
            } catch (const Error& error) {
                std::fprintf(stderr, "moravelle-autofill: %s\n", qPrintable(error.localizedDescription()));
            }
        }
        QCoreApplication::exit(status);
    });
    host.configure();
    QApplication::exec();
    return status;
}

int protocol(AutoFillHost& host)
{
    // A reader that went away shows as a failed write, not as a signal that ends the process.
    std::signal(SIGPIPE, SIG_IGN);
    HostProtocolSession session(host, STDIN_FILENO, STDOUT_FILENO);
    QObject::connect(&session, &HostProtocolSession::ended, [](int status) { QCoreApplication::exit(status); });
    session.start();
    return QApplication::exec();
}

std::optional<FillOptions> fillOptions(const QStringList& arguments)
{
    FillOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--code") && !options.code)
            options.code = true;
        else if (arguments[i] == QLatin1String("--url") && !options.url && i + 1 < arguments.size())
            options.url = arguments[++i];
        else
            return std::nullopt;
    }
    return options;
}

// The test plug-in is named only by a file beside this program: whoever starts the host must not be
// able to load code from elsewhere into it.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

} // namespace

int main(int argc, char* argv[])
{
    // First, before any secret exists. The host still runs without it, but says so.
    for (const QString& failure : ProcessDumps::disable())
        std::fprintf(stderr, "moravelle-autofill: %s\n", qPrintable(failure));

    // Read before the application exists, so that a wrong command needs no display to be told.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    std::optional<QString> testPlugin;
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("--test-plugin")) {
        testPlugin = arguments[1];
        arguments.remove(0, 2);
        if (!isPlainFileName(*testPlugin))
            return usage();
    }
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.takeFirst();
    std::optional<FillOptions> options;
    if (command == QLatin1String("fill")) {
        options = fillOptions(arguments);
        if (!options)
            return usage();
    } else if ((command != QLatin1String("configure") && command != QLatin1String("--protocol"))
               || !arguments.isEmpty()) {
        return usage();
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Moravelle"));
    QApplication::setOrganizationName(QStringLiteral("Moravelle"));
    // The window comes and goes with the requests; the command decides when the program ends.
    QApplication::setQuitOnLastWindowClosed(false);

    AutoFillHost host;
    QString error;
    const QString pluginPath = testPlugin ? QCoreApplication::applicationDirPath() + QLatin1Char('/') + *testPlugin
                                          : AutoFillHost::defaultPluginPath();
    if (!host.load(pluginPath, &error)) {
        std::fprintf(stderr, "moravelle-autofill: %s\n", qPrintable(error));
        return 1;
    }
    if (options) {
        // A second shortcut press while the window is open would take that window for the page.
        QLockFile filling(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                          + QLatin1String("/moravelle-autofill-fill.lock"));
        if (!filling.tryLock(0)) {
            std::fprintf(stderr, "moravelle-autofill: AutoFill is already open.\n");
            return 1;
        }
        return runFill(host, *options);
    }
    if (command == QLatin1String("configure"))
        return configure(host);
    return protocol(host);
}
