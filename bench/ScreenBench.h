#pragma once

#include "IsolatedBench.h"
#include "vault/records/DecryptedTextCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QString>
#include <QWidget>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <optional>
#include <vector>

// What the benches of the real screens share.
namespace ScreenBench {

// Notes a paint of one widget.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QWidget* m_widget;
};

// Resets the peak (VmHWM) to the current size, after handing freed memory back; returns that size.
inline double resetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return residentMiB("VmRSS:");
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of several runs and their range.
struct Spread
{
    double median;
    double low;
    double high;
};

inline Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values[values.size() / 2], values.front(), values.back() };
}

inline double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Bytes the allocator hands out at the moment, large blocks it maps on their own included.
inline std::size_t allocated()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What the opened texts of a screen hold: their counts, and the memory given back when they go.
// Empties the cache.
inline void reportOpenedTexts(DecryptedTextCache& cache)
{
    const qsizetype entries = cache.count();
    const qsizetype plainCost = cache.plainCost();
    const qsizetype searchableCost = cache.searchableCost();
    const std::size_t before = allocated();
    cache.removeAll();
    const std::size_t after = allocated();
    std::printf("  opened texts kept: %lld fields, %.1f MiB opened and %.1f MiB lower-cased (UTF-8); "
                "%.1f MiB of memory\n",
                static_cast<long long>(entries), plainCost / 1048576.0, searchableCost / 1048576.0,
                before > after ? (before - after) / 1048576.0 : 0.0);
}

inline QtMessageHandler defaultMessages = nullptr;

// The offscreen platform warns about size hints for every window shown: noise in the table.
inline void withoutSizeHintNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(u"propagateSizeHints"))
        return;
    if (defaultMessages)
        defaultMessages(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

inline void quietSizeHintWarnings()
{
    defaultMessages = qInstallMessageHandler(withoutSizeHintNoise);
}

// Counts the events delivered anywhere, and notes a paint of one widget once armed.
class EventWatch : public QObject
{
public:
    EventWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~EventWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    void watchPaintOf(QWidget* widget)
    {
        m_watched = widget;
        painted = false;
    }

    int delivered = 0;
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        ++delivered;
        if (watched == m_watched && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QObject* m_watched = nullptr;
};

// Runs the event loop until nothing was delivered for `quietMs` of `clock`; the longest single pass
// of it, or `longest` when that was longer.
inline double longestPassUntilQuiet(const QElapsedTimer& clock, double quietMs, double longest)
{
    double lastWork = elapsedMs(clock);
    EventWatch watch;
    while (elapsedMs(clock) - lastWork < quietMs) {
        watch.delivered = 0;
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, elapsedMs(pass));
        if (watch.delivered > 0)
            lastWork = elapsedMs(clock);
    }
    return longest;
}

// After this long with no event delivered, the queue counts as empty from the last delivery on.
constexpr double quietMs = 100;

// Runs the event loop without waiting until `done`; the time at which it became true, or none after
// a minute.
inline std::optional<double> spinUntil(const QElapsedTimer& clock, const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (elapsedMs(clock) > 60000)
            return std::nullopt;
    }
    return elapsedMs(clock);
}

// The end of the last round of the event loop that delivered anything, once a quiet spell follows it.
inline double spinUntilIdle(const QElapsedTimer& clock, EventWatch& watch)
{
    double lastWork = elapsedMs(clock);
    while (elapsedMs(clock) - lastWork < quietMs) {
        watch.delivered = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (watch.delivered > 0)
            lastWork = elapsedMs(clock);
    }
    return lastWork;
}

} // namespace ScreenBench
