/*
 * Swaps in a Qt message handler that stores warning texts, and puts the previous handler back on
 * destruction. The list is static because the handler is a plain function without an object, so
 * each new capture clears it.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings logged while it lives (one at a time).
class CapturedWarnings
{
public:
    CapturedWarnings()
    {
        messages().clear();
        m_previous = qInstallMessageHandler(&CapturedWarnings::handle);
    }
    ~CapturedWarnings() { qInstallMessageHandler(m_previous); }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;

    const QStringList& all() const { return messages(); }

private:
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Messages of other types are dropped meanwhile, not passed to the previous handler.
        if (type == QtWarningMsg)
            messages() << message;
    }

    QtMessageHandler m_previous = nullptr;
};
