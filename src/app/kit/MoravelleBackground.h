#pragma once

#include "app/kit/Appearance.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QWidget>

class QPainter;

// The window background: a diagonal gradient with two soft glows. It fills its whole rectangle and
// may hold the window's content as children. Drawn from a pixmap kept per size and appearance once
// it is drawn a second time; the first time straight, so a window's first frame waits for no pixmap.
class MoravelleBackground : public QWidget
{
    Q_OBJECT
public:
    struct Glow
    {
        QColor colour;
        qreal opacity;
        qreal diameter;
        qreal blurRadius;
        QPointF offset; // of the glow's centre from the rectangle's centre
        bool operator==(const Glow&) const = default;
    };

    explicit MoravelleBackground(QWidget* parent = nullptr);

    // The glows over the gradient, in drawing order; none with reduce transparency.
    static QList<Glow> glows(ColorScheme scheme, bool reduceTransparency);
    static void paint(QPainter& painter, const QRectF& rect, ColorScheme scheme, bool reduceTransparency);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The size and look last drawn without the pixmap.
    QString m_drawnStraight;
};
