#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// A sound server of the test's own: PulseAudio in user mode (also as root, as CI runs), with its
// runtime folder under the test's HOME and only the modules the test names beside its socket. Not
// the user's server: this process reaches it through PULSE_SERVER, set before Qt Multimedia first
// connects (once per process).
class PulseAudioTestDaemon
{
public:
    // `modules`: lines of a PulseAudio script, such as "load-module module-null-sink sink_name=x".
    explicit PulseAudioTestDaemon(const QStringList& modules)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            m_failure = QStringLiteral("pulseaudio is not installed");
            return;
        }
        const QString runtime = QDir::homePath() + QStringLiteral("/pulse-runtime");
        QDir(runtime).removeRecursively();
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString socket = runtime + QStringLiteral("/native");
        const QString script = runtime + QStringLiteral("/test.pa");
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly)) {
            m_failure = QStringLiteral("cannot write ") + script;
            return;
        }
        file.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n")
                       .arg(socket)
                       .toUtf8());
        file.write(modules.join(u'\n').toUtf8() + '\n');
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
        environment.remove(QStringLiteral("PULSE_SERVER"));
        // Off the session bus, whose one name for a sound server another test's daemon may hold.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program,
                        { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                          QStringLiteral("--log-level=info"), QStringLiteral("-F"), script });
        if (!m_process.waitForStarted(-1)) {
            m_failure = QStringLiteral("pulseaudio could not be started: ") + m_process.errorString();
            return;
        }
        // Ready once it says so; a daemon that cannot run exits, which ends the wait too.
        while (!m_log.contains("Daemon startup complete")) {
            if (!m_process.waitForReadyRead(-1)) {
                m_log += m_process.readAll();
                m_failure
                    = QStringLiteral("pulseaudio exited before it was ready: ") + QString::fromUtf8(m_log.right(600));
                return;
            }
            m_log += m_process.readAll();
        }
        m_server = QStringLiteral("unix:") + socket;
    }

    ~PulseAudioTestDaemon()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
    }

    bool started() const { return !m_server.isEmpty(); }
    // Why it did not start.
    const QString& failure() const { return m_failure; }
    // For PULSE_SERVER.
    const QString& server() const { return m_server; }

private:
    QProcess m_process;
    QByteArray m_log;
    QString m_failure;
    QString m_server;
};
