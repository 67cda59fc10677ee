#pragma once

#include <QObject>

// Software updates. Moravelle on Linux is updated by the system's package manager, so there is no
// updater to start: it never runs, no check can start, and the controls that depend on it stay
// hidden. Main thread only.
class AppUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    static AppUpdater& shared();

    // Called once at start-up; there is nothing to start.
    void start() { }
    bool isRunning() const { return false; }
    bool canCheckForUpdates() const { return false; }
    // Without an updater both read false and writes do nothing.
    bool automaticallyChecks() const { return false; }
    void setAutomaticallyChecks(bool) { }
    bool automaticallyDownloads() const { return false; }
    void setAutomaticallyDownloads(bool) { }
    // Only while running; never here.
    void checkForUpdates() { }

signals:
    void isRunningChanged(bool isRunning);
    void canCheckForUpdatesChanged(bool canCheckForUpdates);

private:
    AppUpdater() = default;
};
