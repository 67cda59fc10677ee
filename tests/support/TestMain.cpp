// Every test program starts here: the user's real home, settings, data and keyring stay out of
// reach because HOME and the XDG folders point at a temporary folder for the whole run.
#include "support/ChildRole.h"
#include "support/IsolatedHome.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#if defined(MORAVELLE_TEST_GUI) || defined(MORAVELLE_TEST_X11)
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#ifdef MORAVELLE_TEST_X11
#include <QProcess>
#include <cstdio>
#include <cstring>

namespace {

// Starts a private X server for the programs that test X11 itself; nothing reaches the user's display.
bool startVirtualDisplay(QProcess& server)
{
    server.start(QStringLiteral("Xvfb"),
                 { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("800x600x24") });
    if (!server.waitForStarted(10000)) {
        std::fprintf(stderr, "Xvfb could not be started: %s\n", qPrintable(server.errorString()));
        return false;
    }
    QByteArray display;
    while (!display.contains('\n') && server.waitForReadyRead(10000))
        display += server.readAllStandardOutput();
    display = display.trimmed();
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not report its display\n");
        return false;
    }
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

bool listingOnly(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    }
    return false;
}

} // namespace
#endif

#ifdef MORAVELLE_SANITIZE
// The sanitizers' settings for the instrumented test programs, the same under ctest and when a
// program runs by itself; ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS still override them.
extern "C" const char* __asan_default_options()
{
    // Whole stacks for every allocation: a leak report then shows whose block it is, and the
    // suppressions can name the library function at fault.
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" MORAVELLE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}
#endif

namespace {

// Mounts that tests make (support/SmallFileSystem.h) stay in a namespace of this program's own and
// go with it, also when it is killed. Only root may; first, while this is the only thread.
void privateMounts()
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return;
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // A child that a test started plays its part in the test's home.
    if (ChildRole::asked()) {
        TestApplication app(argc, argv);
        return ChildRole::run();
    }
    privateMounts();
    QTemporaryDir home(QDir::tempPath() + QLatin1String("/moravelle-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    IsolatedHome::apply(home.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

#ifdef MORAVELLE_TEST_X11
    QProcess server;
    if (!listingOnly(argc, argv) && !startVirtualDisplay(server))
        return 2;
#endif

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        TestApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
#ifdef MORAVELLE_TEST_X11
    server.terminate();
    server.waitForFinished(5000);
#endif
    return result;
}
