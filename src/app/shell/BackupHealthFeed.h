#pragma once

#include "app/sidebar/SidebarView.h"
#include "services/backup/BackupHealth.h"

#include <QObject>
#include <QTimer>
#include <functional>

class BackupPane;

// Feeds the sidebar's backup nudge and the settings pane's status from a BackupHealth that outlives
// the view: the status at the current time through the view's hook, read again when a backup is
// recorded, when the reminder choice changes and at the start of every minute, so that a backup
// falls due on screen without any other change. The feed lives as long as its view.
class BackupHealthFeed : public QObject
{
public:
    static void follow(SidebarView& sidebar, BackupHealth& health);
    // Also hands the reminder choice of the pane to `health`, which stores it and reschedules.
    static void follow(BackupPane& pane, BackupHealth& health);

    static SidebarView::BackupState state(const BackupHealth::Status& status);

private:
    template<typename View> static void attach(View& view, BackupHealth& health);

    BackupHealthFeed(BackupHealth& health, QObject& view, std::function<void()> update);
    void armForNextMinute();

    std::function<void()> m_update;
    QTimer m_minute;
};
