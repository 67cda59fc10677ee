#pragma once

#include "app/kit/OneShotTimer.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>

class Settings;

// The one short confirmation shown over the bottom of the main window. A new toast replaces the
// one on screen at once; the toast goes away a fixed time after the latest show. Main thread only.
class ToastCenter : public QObject
{
    Q_OBJECT
public:
    struct Toast
    {
        QUuid id;
        QString message;
        QString systemImage;
        bool operator==(const Toast&) const = default;
    };

    static constexpr std::chrono::milliseconds dismissDelay { 1800 };
    static inline const QString copiedSymbol = QStringLiteral("doc.on.doc.fill");

    // `settings` gives the clipboard clear delay that copy confirmations mention.
    explicit ToastCenter(Settings& settings, std::unique_ptr<OneShotTimer> timer = OneShotTimer::make(),
                         QObject* parent = nullptr);

    const std::optional<Toast>& current() const { return m_current; }

    void show(const QString& message, const QString& systemImage);
    // `label` names what was copied ("Password", "Username", "Code"), already translated.
    void showCopied(const QString& label);

    // The confirmation text for a copy, given the clipboard clear delay in seconds (0 = never).
    static QString copiedMessage(const QString& label, qint64 clearSeconds);

signals:
    // Emitted only when `current` really changes.
    void currentChanged();

private:
    void setCurrent(std::optional<Toast> toast);

    Settings& m_settings;
    std::unique_ptr<OneShotTimer> m_dismissTimer;
    std::optional<Toast> m_current;
};
