#pragma once

#include "support/PrivateBus.h"

#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

// A program's output read one line at a time, as it comes.
class LineReader
{
public:
    explicit LineReader(QProcess& process)
        : m_process(process)
    {
    }

    // Waits for the next line that `matches`, skipping the others (kept in `seen`); empty when the
    // program ends first. Waits for the program, never for a clock: a hang is ctest's to catch.
    QString next(const std::function<bool(const QString&)>& matches)
    {
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                seen.append(line);
                if (matches(line))
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning)
                return {};
            QEventLoop loop;
            QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            if (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning)
                loop.exec();
        }
    }
    QString next(const QString& prefix)
    {
        return next([&](const QString& line) { return line.startsWith(prefix); });
    }

    QStringList seen;

private:
    QProcess& m_process;
};

// Two hosts, "a" (169.254.77.1) and "b" (169.254.77.2), each in network and mount namespaces of its
// own joined by a veth pair, with its own system bus and avahi-daemon (tests/support/netns-pair).
// Needs root; `skipReason` says why it cannot run here, `error` why it did not come up.
class NetnsPair
{
public:
    NetnsPair()
    {
        QProcess check;
        check.start(script(), { QStringLiteral("check") });
        check.waitForFinished(-1);
        if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0) {
            skipReason = QString::fromLocal8Bit(check.readAllStandardError()).trimmed();
            if (skipReason.isEmpty())
                skipReason = QStringLiteral("netns-pair could not run");
            return;
        }
        PrivateBus::endWithThisProgram(m_hosts);
        m_hosts.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_hosts.start(script(), { QStringLiteral("up"), m_folder.path() });
        LineReader reader(m_hosts);
        if (reader.next(QStringLiteral("ready")).isEmpty())
            error = QStringLiteral("the hosts did not come up");
    }
    ~NetnsPair()
    {
        for (auto& process : m_processes)
            stop(*process);
        m_hosts.closeWriteChannel();
        m_hosts.waitForFinished(-1);
    }
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    bool isUp() const { return skipReason.isEmpty() && error.isEmpty(); }

    // Starts `program` on `host`, with that host's system bus; it ends with the pair at the latest.
    QProcess& start(const QString& host, const QString& program, const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        PrivateBus::endWithThisProgram(*process);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(script(), QStringList { QStringLiteral("run"), m_folder.path(), host, program } + arguments);
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Ends `host`'s avahi-daemon, or starts it again and waits until it is on its bus.
    bool stopAvahi(const QString& host) { return command(QStringLiteral("avahi ") + host + QStringLiteral(" stop")); }
    bool startAvahi(const QString& host) { return command(QStringLiteral("avahi ") + host + QStringLiteral(" start")); }

    QString skipReason;
    QString error;

private:
    static QString script() { return QStringLiteral(MORAVELLE_TEST_DATA "/../support/netns-pair"); }

    bool command(const QString& line)
    {
        m_hosts.write(line.toUtf8() + '\n');
        LineReader reader(m_hosts);
        return reader.next([](const QString&) { return true; }) == QLatin1String("ok");
    }

    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        process.waitForFinished(-1);
    }

    QTemporaryDir m_folder;
    QProcess m_hosts;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
