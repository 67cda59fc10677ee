#include "app/codes/TOTPLiveCode.h"

#include "common/Clock.h"

#include <QEvent>
#include <QWidget>

TOTPLiveCode::Tick TOTPLiveCode::at(const TOTPAccount& account, Timestamp date)
{
    const std::uint64_t counter = TOTPAccount::counter(date, account.period);
    return { TOTPAccount::code(account.secret, counter, account.digits, account.algorithm),
             TOTPAccount::secondsRemaining(date, account.period) };
}

TOTPLiveCode::TOTPLiveCode(TOTPAccount account, QWidget* host)
    : QObject(host)
    , m_account(std::move(account))
{
    m_timer.setInterval(1000);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TOTPLiveCode::tick);
    host->installEventFilter(this);
    if (host->isVisible()) {
        tick();
        m_timer.start();
    }
}

void TOTPLiveCode::tick()
{
    const Tick now = at(m_account, Clock::now());
    emit ticked(now.code, now.remaining);
}

bool TOTPLiveCode::eventFilter(QObject* watched, QEvent* event)
{
    // A new schedule starts each time the host comes on screen; off screen nothing ticks.
    if (event->type() == QEvent::Show) {
        tick();
        m_timer.start();
    } else if (event->type() == QEvent::Hide) {
        m_timer.stop();
    }
    return QObject::eventFilter(watched, event);
}
