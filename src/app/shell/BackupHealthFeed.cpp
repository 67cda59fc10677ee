#include "app/shell/BackupHealthFeed.h"

#include "app/settings/BackupHealthRow.h"
#include "app/settings/BackupPane.h"
#include "common/Clock.h"
#include "platform/events/SystemEvents.h"

namespace {

constexpr qint64 minuteMilliseconds = 60'000;

} // namespace

void BackupHealthFeed::follow(SidebarView& sidebar, BackupHealth& health, SystemEvents& events)
{
    sidebar.setBackupState([&health] { return state(health.status(Clock::now())); });
    new BackupHealthFeed(health, events, sidebar, [&sidebar] { sidebar.updateBackupState(); });
}

void BackupHealthFeed::follow(BackupPane& pane, BackupHealth& health, SystemEvents& events)
{
    BackupHealthRow& row = *pane.healthRow();
    row.setHealth(&health);
    new BackupHealthFeed(health, events, pane, [&row] { row.refresh(); });
    connect(&pane, &BackupPane::reminderDaysChosen, &health, &BackupHealth::setReminderDays);
}

SidebarView::BackupState BackupHealthFeed::state(const BackupHealth::Status& status)
{
    switch (status.kind) {
    case BackupHealth::Status::Kind::current:
        return SidebarView::BackupState::current;
    case BackupHealth::Status::Kind::due:
        return SidebarView::BackupState::due;
    case BackupHealth::Status::Kind::never:
        break;
    }
    return SidebarView::BackupState::never;
}

BackupHealthFeed::BackupHealthFeed(BackupHealth& health, SystemEvents& events, QObject& view,
                                   std::function<void()> update)
    : QObject(&view)
    , m_update(std::move(update))
{
    connect(&health, &BackupHealth::lastBackupDateChanged, this, [this] { m_update(); });
    connect(&health, &BackupHealth::lastItemCountChanged, this, [this] { m_update(); });
    connect(&health, &BackupHealth::reminderDaysChanged, this, [this] { m_update(); });
    m_minute.setSingleShot(true);
    m_minute.setTimerType(Qt::PreciseTimer);
    connect(&m_minute, &QTimer::timeout, this, [this] {
        m_update();
        armForNextMinute();
    });
    // Timers stand still while the computer sleeps: on waking, the minute they wait for is long gone.
    connect(&events, &SystemEvents::didWake, this, [this] {
        m_update();
        armForNextMinute();
    });
    armForNextMinute();
}

void BackupHealthFeed::armForNextMinute()
{
    const qint64 now = Clock::now().toDateTime().toMSecsSinceEpoch();
    m_minute.start(minuteMilliseconds - now % minuteMilliseconds);
}
