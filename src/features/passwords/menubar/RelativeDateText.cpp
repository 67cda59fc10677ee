/*
 * Turns the signed gap between two moments into a short phrase. format rounds the gap to whole
 * seconds and picks the wording for ahead, past or now; span then writes the size in at most two
 * units.
 */
#include "features/passwords/menubar/RelativeDateText.h"

#include <QCoreApplication>
#include <cmath>

namespace RelativeDateText {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("RelativeDateText", text);
}

QString span(qint64 seconds)
{
    constexpr qint64 minute = 60;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    if (seconds < minute)
        return tr("%1 s").arg(seconds);
    if (seconds < hour) {
        const qint64 rest = seconds % minute;
        return rest == 0 ? tr("%1 min").arg(seconds / minute) : tr("%1 min %2 s").arg(seconds / minute).arg(rest);
    }
    if (seconds < day) {
        // Leftover seconds are dropped at this scale: 3725 s reads "1 h 2 min", and 3659 s just "1
        // h".
        const qint64 rest = (seconds % hour) / minute;
        return rest == 0 ? tr("%1 h").arg(seconds / hour) : tr("%1 h %2 min").arg(seconds / hour).arg(rest);
    }
    return tr("%1 d").arg(seconds / day);
}

} // namespace

QString format(Timestamp date, Timestamp now)
{
    const double delta = date.secondsSince(now);
    // A countdown never reads 0 while it runs; an age counts whole seconds gone by.
    const bool ahead = delta > 0;
    // 0.2 s ahead rounds up to "in 1 s", while 0.9 s past rounds down to 0 and reads "now".
    const auto seconds = static_cast<qint64>(ahead ? std::ceil(delta) : std::floor(-delta));
    if (seconds == 0)
        return tr("now");
    return ahead ? tr("in %1").arg(span(seconds)) : tr("%1 ago").arg(span(seconds));
}

} // namespace RelativeDateText
