/*
 * Writes text to the pasteboard, remembers the change count that the write left behind, and clears
 * the pasteboard after a delay only if that count still stands. Copies made here and copies made
 * by the system command both end in record, which lists the label, reads the count and starts the
 * delay. The timer then wakes in short steps until the deadline on the continuous clock has
 * passed.
 */
#include "app/shell/clipboard/ClipboardService.h"

#include "common/Clock.h"
#include "common/ContinuousClock.h"
#include "platform/pasteboard/SystemPasteboard.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {

// The timer wakes at least this often while a clear is pending: timers stand still while the
// computer sleeps, so each wake-up compares against the continuous clock.
constexpr double longestWaitSeconds = 5.0;

} // namespace

ClipboardService::ClipboardService(Pasteboard& pasteboard, Settings& settings, QObject* parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_settings(settings)
{
    m_clearTimer.setSingleShot(true);
    m_clearTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_clearTimer, &QTimer::timeout, this, [this] {
        // An early wake-up only starts the next step. The timer is stopped wherever the deadline
        // is reset, so armTimer finds one here.
        if (m_clearDeadline && ContinuousClock::seconds() >= *m_clearDeadline)
            clear();
        else
            armTimer();
    });
}

ClipboardService::~ClipboardService() = default;

ClipboardService& ClipboardService::shared()
{
    static QPointer<ClipboardService> instance;
    if (!instance) {
        // The service is a child of the pasteboard and the pasteboard a child of the application
        // object, so both go with it and the QPointer turns null.
        auto* pasteboard = new SystemPasteboard(QCoreApplication::instance());
        instance = new ClipboardService(*pasteboard, Settings::standard(), pasteboard);
    }
    return *instance;
}

void ClipboardService::copy(const QString& text, const QString& label)
{
    m_pasteboard.writeConcealedText(text);
    record(label);
}

void ClipboardService::recordSystemCopy(const QString& label)
{
    QTimer::singleShot(0, this, [this, label] { record(label); });
}

void ClipboardService::clear()
{
    m_clearTimer.stop();
    m_clearDeadline.reset();
    // A different count means that something else was written since, and that content must stay.
    if (m_pendingChangeCount && *m_pendingChangeCount == m_pasteboard.changeCount())
        m_pasteboard.clearContents();
    m_pendingChangeCount.reset();
    setClearDate(std::nullopt);
}

void ClipboardService::record(const QString& label)
{
    m_recentCopies.prepend(RecentCopy { QUuid::createUuid(), label, Clock::now() });
    if (m_recentCopies.size() > maximumRecentCopies)
        m_recentCopies.resize(maximumRecentCopies);
    emit recentCopiesChanged();

    // Read after the write, so that it names our own contents.
    m_pendingChangeCount = m_pasteboard.changeCount();
    scheduleClear();
}

void ClipboardService::scheduleClear()
{
    m_clearTimer.stop();
    m_clearDeadline.reset();
    const qint64 seconds = m_settings.integer(SettingsKey::clipboardClearSeconds);
    if (seconds < 1) {
        // With a delay below one second nothing is cleared automatically, but the change count
        // stays, so an explicit clear still works.
        setClearDate(std::nullopt);
        return;
    }
    m_clearDeadline = ContinuousClock::seconds() + static_cast<double>(seconds);
    setClearDate(Clock::now().addingSeconds(static_cast<double>(seconds)));
    armTimer();
}

void ClipboardService::armTimer()
{
    // Needs a deadline. With 12 seconds left the timer runs for 5000 ms, again for 5000, then for
    // about 2000; rounding up keeps the last step from ending just short of the deadline.
    const double remaining = std::max(0.0, *m_clearDeadline - ContinuousClock::seconds());
    m_clearTimer.start(static_cast<int>(std::ceil(std::min(remaining, longestWaitSeconds) * 1000.0)));
}

void ClipboardService::setClearDate(std::optional<Timestamp> date)
{
    if (m_clearDate == date)
        return;
    m_clearDate = date;
    emit clearDateChanged();
}
