#include "app/shell/BackupHealthFeed.h"

#include "app/settings/BackupPane.h"
#include "common/Clock.h"

namespace {

constexpr qint64 minuteMilliseconds = 60'000;

} // namespace

void BackupHealthFeed::follow(SidebarView& sidebar, BackupHealth& health)
{
    attach(sidebar, health);
}

void BackupHealthFeed::follow(BackupPane& pane, BackupHealth& health)
{
    attach(pane, health);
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

template<typename View> void BackupHealthFeed::attach(View& view, BackupHealth& health)
{
    view.setBackupState([&health] { return state(health.status(Clock::now())); });
    new BackupHealthFeed(health, view, [&view] { view.updateBackupState(); });
}

BackupHealthFeed::BackupHealthFeed(BackupHealth& health, QObject& view, std::function<void()> update)
    : QObject(&view)
    , m_update(std::move(update))
{
    connect(&health, &BackupHealth::lastBackupDateChanged, this, [this] { m_update(); });
    connect(&health, &BackupHealth::reminderDaysChanged, this, [this] { m_update(); });
    m_minute.setSingleShot(true);
    m_minute.setTimerType(Qt::PreciseTimer);
    connect(&m_minute, &QTimer::timeout, this, [this] {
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
