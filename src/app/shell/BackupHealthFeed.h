#pragma once

#include "app/sidebar/SidebarView.h"
#include "services/backup/BackupHealth.h"

#include <QObject>
#include <QTimer>
#include <functional>

class BackupPane;
class SystemEvents;

// Feeds the sidebar's backup nudge and the settings pane's health row from a BackupHealth that
// outlives the view: the status at the current time, read again when a backup is recorded, when
// the reminder choice changes, at the start of every minute and on waking from sleep, so that a
// backup falls due and its relative date moves on screen without any other change. The feed lives
// as long as its view.
class BackupHealthFeed : public QObject
{
public:
    static void follow(SidebarView& sidebar, BackupHealth& health, SystemEvents& events);
    // Also hands the reminder choice of the pane to `health`, which stores it and reschedules.
    static void follow(BackupPane& pane, BackupHealth& health, SystemEvents& events);

    static SidebarView::BackupState state(const BackupHealth::Status& status);

private:
    BackupHealthFeed(BackupHealth& health, SystemEvents& events, QObject& view, std::function<void()> update);
    void armForNextMinute();

    std::function<void()> m_update;
    QTimer m_minute;
};
