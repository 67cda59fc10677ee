// The helpers that tests start (bus daemons, mocks, the keyring daemon) must end with the test
// program even when it dies without running destructors, as after a crash or a sanitizer's
// report: left running, they keep the program's output open and ctest waits on it until its
// timeout, which hides the report.
#include "support/PrivateBus.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace {

bool processRunning(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    // A helper that ended stays a zombie until whoever adopted it reaps it.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2;
    return state < line.size() && line[state] != 'Z';
}

QString helperPidFile(qint64 testProgram)
{
    return QDir::tempPath() + QStringLiteral("/moravelle-helper-of-%1").arg(testProgram);
}

TEST(PrivateBusDeathTest, HelpersEndWithATestProgramThatDies)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString pidFile = helperPidFile(::getpid());
    EXPECT_EXIT(
        {
            PrivateBus bus;
            // Its output goes nowhere, so that the death test itself never waits on it.
            const QProcess* helper = bus.startHelper(
                QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("exec sleep 60 2>/dev/null") },
                QProcessEnvironment::systemEnvironment());
            QFile file(helperPidFile(::getppid()));
            if (helper && file.open(QIODevice::WriteOnly))
                file.write(QByteArray::number(helper->processId()));
            file.close();
            // The test program's own temporary home; nothing else would remove it.
            QDir(qEnvironmentVariable("HOME")).removeRecursively();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 helper = file.readAll().toLongLong();
    file.remove();
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processRunning(helper); }, 10000));
}

} // namespace
