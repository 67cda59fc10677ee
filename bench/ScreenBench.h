#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QWidget>
#include <QtGlobal>
#include <cstdio>

// What the benches of the real screens share.
namespace ScreenBench {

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

} // namespace ScreenBench
