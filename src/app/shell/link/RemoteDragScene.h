#pragma once

#include <QObject>
#include <QPointF>
#include <optional>

// Where a card dropped on the phone lands on this computer's screen, shared by the incoming drag
// panel, which works it out, and the overlay, which flies the card there. Main thread only.
class RemoteDragScene : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // In the overlay's coordinates (its top left is the origin); none until a drop has one.
    const std::optional<QPointF>& target() const { return m_target; }
    // Notifies only when the point really changes.
    void setTarget(const std::optional<QPointF>& target)
    {
        if (target == m_target)
            return;
        m_target = target;
        emit targetChanged();
    }

signals:
    void targetChanged();

private:
    std::optional<QPointF> m_target;
};
