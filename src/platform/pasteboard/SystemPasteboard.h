#pragma once

#include "platform/pasteboard/Pasteboard.h"

#include <QObject>

// The desktop clipboard through QClipboard. Needs a QGuiApplication.
class SystemPasteboard : public QObject, public Pasteboard
{
    Q_OBJECT
public:
    explicit SystemPasteboard(QObject* parent = nullptr);

    void writeConcealedText(const QString& text) override;
    void clearContents() override;
    qint64 changeCount() const override { return m_changeCount; }

private:
    qint64 m_changeCount = 0;
};
