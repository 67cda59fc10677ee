#include "app/shell/LazyIconStyle.h"
#include "app/shell/MoravelleMacApp.h"
#include "app/shell/SingleInstance.h"
#include "features/FeatureScreens.h"
#include "platform/decoding/GuardedDecoder.h"
#include "platform/paths/AppPaths.h"
#include "platform/process/ProcessDumps.h"
#include "services/audio/recorder/RecordingFolder.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace {

// Said on the terminal and, where a screen can show it, in a window.
void reportFatal(const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("Moravelle"), message);
}

} // namespace

int main(int argc, char* argv[])
{
    // First, before any secret exists. Moravelle still runs without it, but says so.
    for (const QString& failure : ProcessDumps::disable())
        std::fprintf(stderr, "Moravelle: %s\n", qPrintable(failure));

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Moravelle"));
    QApplication::setOrganizationName(QStringLiteral("Moravelle"));
    QApplication::setApplicationVersion(QStringLiteral(MORAVELLE_VERSION));

    std::unique_ptr<SingleInstance> instance;
    try {
        instance = std::make_unique<SingleInstance>(AppPaths::dataDir());
    } catch (const Error& error) {
        reportFatal(error.localizedDescription());
        return 1;
    }
    const std::optional<QString> backupFile = MoravelleMacApp::backupFileArgument(QCoreApplication::arguments());
    if (!instance->claim()) {
        if (backupFile ? instance->askRunningInstanceToOpen(*backupFile) : instance->askRunningInstanceToActivate())
            return 0;
        reportFatal(QStringLiteral("Moravelle is already running but does not answer."));
        return 1;
    }

    // What an earlier run left when it died; only now is it certain that no other instance is
    // using it.
    MoravelleMacApp::removeLeftovers();
    // Recordings in the clear that a crash left; from now on also at every lock.
    RecordingFolder::sweepNowAndOnLock();

    // Before any widget exists, so that none is styled twice.
    QApplication::setStyle(new LazyIconStyle);
    registerFeatureScreens();
    std::unique_ptr<MoravelleMacApp> app;
    try {
        app = std::make_unique<MoravelleMacApp>(MoravelleMacApp::Layers::system());
    } catch (const StartupError& error) {
        reportFatal(error.localizedDescription());
        return 1;
    }
    app->answerLaterStarts(*instance);
    if (backupFile)
        app->openBackupFile(*backupFile);
    app->showMainWindow();
    const int status = QApplication::exec();
    // A file still being decoded must not hold the exit: the workers wait for their children.
    GuardedDecoder::stopAll();
    return status;
}
