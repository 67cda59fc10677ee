#pragma once

#include "app/kit/Appearance.h"

#include <QMargins>
#include <QWidget>

class QPainter;

// The card surface: a rounded panel with a hairline border and a soft shadow, translucent in the
// dark appearance and solid otherwise. As a widget it holds the card's content; the margins it
// keeps for the shadow are its contents margins, so a layout set on it sits on the surface.
class GlassSurface : public QWidget
{
    Q_OBJECT
public:
    struct Look
    {
        bool usesMaterial; // otherwise solid "CardSurface"
        qreal shadowOpacity; // black
        bool operator==(const Look&) const = default;
    };

    static constexpr qreal shadowRadius = 18;
    static constexpr qreal shadowOffsetY = 8;

    explicit GlassSurface(qreal cornerRadius, QWidget* parent = nullptr);

    // The fill and the shadow choose by different tests: dark with reduce transparency is solid
    // but keeps the dark shadow.
    static Look lookFor(ColorScheme scheme, bool reduceTransparency);
    static QMargins shadowMargins();

    // Puts `content` on a new surface of `cornerRadius` and returns the surface.
    static GlassSurface* wrap(QWidget* content, qreal cornerRadius, QWidget* parent = nullptr);

    // For painted items such as list rows: the surface within `surface`, its shadow around it.
    static void paint(QPainter& painter, const QRectF& surface, qreal cornerRadius, ColorScheme scheme,
                      bool reduceTransparency);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    // The surface inside the widget, without the shadow margins.
    QRectF surfaceRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_cornerRadius;
};
