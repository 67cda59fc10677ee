#pragma once

#include "services/link/PairedDevice.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>

class ProximityMonitor;
class QLabel;

// One line on whether a paired phone is close enough for dragging items across, or why this
// computer cannot tell. It only reads the monitor and redraws when the monitor says something
// changed; without a monitor it shows nothing and takes no space.
class ProximityBadge : public QWidget
{
    Q_OBJECT
public:
    struct Look
    {
        QString symbol;
        QColor symbolColour;
        QString text;
        bool operator==(const Look&) const = default;
    };

    // What the line says for the phone now; none without a monitor.
    static std::optional<Look> look(const QUuid& device, const QString& name, const ProximityMonitor* proximity);

    // Keeps the phone's id and name only: the pairing secret has no business here.
    ProximityBadge(const PairedDevice& device, ProximityMonitor* proximity, QWidget* parent = nullptr);

    const QUuid& deviceID() const { return m_id; }
    const std::optional<Look>& shown() const { return m_look; }

    QSize sizeHint() const override;

private:
    void refresh();

    QUuid m_id;
    QString m_name;
    QPointer<ProximityMonitor> m_proximity;
    QLabel* m_symbol = nullptr;
    QLabel* m_text = nullptr;
    std::optional<Look> m_look;
};
