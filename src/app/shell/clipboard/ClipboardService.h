#pragma once

#include "common/Timestamp.h"
#include "vault/lifecycle/ClipboardClearing.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <optional>

class Pasteboard;
class Settings;

// The one place that writes secrets to the clipboard. Every copy is marked as a secret, recorded
// by its label only (never the text), and cleared after the configured delay, but only while the
// clipboard still holds this copy. Main thread only.
class ClipboardService : public QObject, public ClipboardClearing
{
    Q_OBJECT
public:
    struct RecentCopy
    {
        QUuid id;
        QString label;
        Timestamp date;
        bool operator==(const RecentCopy&) const = default;
    };

    static constexpr int maximumRecentCopies = 5;

    ClipboardService(Pasteboard& pasteboard, Settings& settings, QObject* parent = nullptr);
    ~ClipboardService() override;

    // The application's instance on the desktop clipboard and the standard settings, made on first
    // use (after the QGuiApplication) and owned by the application object.
    static ClipboardService& shared();

    void copy(const QString& text, const QString& label);
    // For a copy the standard Copy command has just written: records it once the current event
    // has finished, without writing anything.
    void recordSystemCopy(const QString& label);
    // Cancels the pending clear and empties the clipboard if it still holds our latest copy.
    void clear() override;

    const QList<RecentCopy>& recentCopies() const { return m_recentCopies; }
    // When the pending automatic clear runs; none when nothing is pending.
    std::optional<Timestamp> clearDate() const { return m_clearDate; }

signals:
    void recentCopiesChanged();
    void clearDateChanged();

private:
    void record(const QString& label);
    void scheduleClear();
    void armTimer();
    void setClearDate(std::optional<Timestamp> date);

    Pasteboard& m_pasteboard;
    Settings& m_settings;
    QList<RecentCopy> m_recentCopies;
    std::optional<Timestamp> m_clearDate;
    std::optional<qint64> m_pendingChangeCount;
    // The deadline on the continuous clock, so that time asleep counts towards the delay.
    std::optional<double> m_clearDeadline;
    QTimer m_clearTimer;
};
