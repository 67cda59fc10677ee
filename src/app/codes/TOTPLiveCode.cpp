/*
 * Works out an account's code and seconds left, and announces them through ticked(). It belongs to
 * the shared ticker only while its host is visible and the caller says it is in view. Changes to
 * either condition go through follow().
 */
#include "app/codes/TOTPLiveCode.h"

#include "app/codes/TOTPTicker.h"
#include "common/Clock.h"

#include <QEvent>
#include <QWidget>

TOTPLiveCode::Tick TOTPLiveCode::at(const TOTPAccount& account, Timestamp date)
{
    // Both values come from the same date, so the code and its countdown belong to one period.
    const std::uint64_t counter = TOTPAccount::counter(date, account.period);
    return { TOTPAccount::code(account.secret, counter, account.digits, account.algorithm),
             TOTPAccount::secondsRemaining(date, account.period) };
}

TOTPLiveCode::TOTPLiveCode(TOTPAccount account, QWidget* host)
    : QObject(host)
    , m_account(std::move(account))
    , m_host(host)
{
    host->installEventFilter(this);
    // A host already visible sends no Show event, so its state is read here.
    follow(host->isVisible());
}

TOTPLiveCode::~TOTPLiveCode()
{
    TOTPTicker::shared().remove(this);
}

bool TOTPLiveCode::isTicking() const
{
    return TOTPTicker::shared().isTicking(this);
}

void TOTPLiveCode::setInView(bool inView)
{
    if (m_inView == inView)
        return;
    m_inView = inView;
    follow(m_host->isVisible());
}

void TOTPLiveCode::follow(bool onScreen)
{
    const bool wanted = m_inView && onScreen;
    // The ticker's own record is the state, so repeated events neither add nor remove twice.
    if (wanted == isTicking())
        return;
    if (wanted) {
        // Announces fresh values at once, since those from before hiding may be out of date.
        tick();
        TOTPTicker::shared().add(this);
    } else {
        TOTPTicker::shared().remove(this);
    }
}

void TOTPLiveCode::tick()
{
    const Tick now = at(m_account, Clock::now());
    emit ticked(now.code, now.remaining);
}

bool TOTPLiveCode::eventFilter(QObject* watched, QEvent* event)
{
    // Off screen nothing ticks.
    if (event->type() == QEvent::Show)
        follow(true);
    else if (event->type() == QEvent::Hide)
        follow(false);
    return QObject::eventFilter(watched, event);
}
