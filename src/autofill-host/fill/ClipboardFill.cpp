#include "autofill-host/fill/ClipboardFill.h"

#include "common/ContinuousClock.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace ClipboardFillTiming {

// Timers stand still while the computer sleeps, so each wake-up compares against the continuous
// clock, as the application's own clear does.
constexpr double longestWaitSeconds = 5.0;
// Without a clear time, how often to look whether something else was copied.
constexpr int changeCheckMs = 1000;

} // namespace ClipboardFillTiming

ClipboardFill::ClipboardFill(Pasteboard& pasteboard, qint64 clearSeconds, QObject* parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_clearSeconds(clearSeconds)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClipboardFill::check);
}

qint64 ClipboardFill::clearSeconds(Settings& settings)
{
    registerDefaultSettings(settings);
    return settings.integer(SettingsKey::clipboardClearSeconds);
}

QString ClipboardFill::copy(const QString& secret, const QString& label)
{
    m_pasteboard.writeConcealedText(secret);
    // Read after the write, so that it names our own contents.
    m_changeCount = m_pasteboard.changeCount();
    if (m_clearSeconds < 1) {
        m_deadline.reset();
        m_timer.start(ClipboardFillTiming::changeCheckMs);
        return QCoreApplication::translate("ClipboardFill", "%1 copied").arg(label);
    }
    m_deadline = ContinuousClock::seconds() + double(m_clearSeconds);
    check();
    return QCoreApplication::translate("ClipboardFill", "%1 copied — clears in %2 s")
        .arg(label, QLocale().toString(m_clearSeconds));
}

void ClipboardFill::check()
{
    const bool replaced = m_pasteboard.changeCount() != m_changeCount;
    if (!m_deadline) {
        if (replaced)
            emit finished();
        else
            m_timer.start(ClipboardFillTiming::changeCheckMs);
        return;
    }
    const double remaining = *m_deadline - ContinuousClock::seconds();
    if (remaining > 0) {
        m_timer.start(int(std::ceil(std::min(remaining, ClipboardFillTiming::longestWaitSeconds) * 1000.0)));
        return;
    }
    if (!replaced)
        m_pasteboard.clearContents();
    m_deadline.reset();
    emit finished();
}
