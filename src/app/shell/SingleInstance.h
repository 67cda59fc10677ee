#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running application per user: the first start holds a lock file in the data folder and
// listens beside it; a later start asks that one to show its window, or to open the backup file it
// was given, instead of opening the vault a second time. Main thread only.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `folder` holds the lock and the socket; only the user may enter it.
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one instance, and from then on listens for later starts.
    bool claim();
    // For a later start: asks the running instance to show its window. False when none answered
    // within `timeoutMs`.
    bool askRunningInstanceToActivate(int timeoutMs = 5000);
    // For a later start: hands the backup file at the absolute `path` to the running instance.
    // False when none answered within `timeoutMs` or the path cannot be sent.
    bool askRunningInstanceToOpen(const QString& path, int timeoutMs = 5000);

signals:
    // A later start asked for the main window.
    void activationRequested();
    // A later start asked to open the backup file at `path`, an absolute path not yet checked.
    void openRequested(const QString& path);

private:
    void readRequest();
    bool send(const QByteArray& request, int timeoutMs);

    QString m_socketPath;
    QString m_lockPath;
    // The open lock file while this process is the one instance; -1 before.
    int m_lockFile = -1;
    std::unique_ptr<QLocalServer> m_server;
};
