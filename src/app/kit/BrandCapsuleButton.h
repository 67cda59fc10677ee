#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>

// The capsule button for the main actions of forms, empty states and banners: a gradient fill for
// the one primary action of a place (`isProminent`), a faint fill for the others. The widget keeps
// a margin around the capsule for its shadow; only the capsule reacts to the mouse.
class BrandCapsuleButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int capsuleHeight = 28;
    static constexpr int horizontalPadding = 14;
    static constexpr int fontPixelSize = 13;

    explicit BrandCapsuleButton(const QString& text, bool isProminent = false, QWidget* parent = nullptr);

    bool isProminent() const { return m_prominent; }
    void setProminent(bool prominent);

    // A symbol before the text; none by default.
    QString systemImage() const { return m_systemImage; }
    void setSystemImage(const QString& name);
    // Extra space on each side of the label, inside the capsule's own margins.
    int labelPadding() const { return m_labelPadding; }
    void setLabelPadding(int padding);
    // The label's text and symbol size; `fontPixelSize` unless a tight place such as a tile sets
    // a smaller one. The capsule keeps its height.
    int labelPixelSize() const { return m_labelPixelSize; }
    void setLabelPixelSize(int pixelSize);
    // The label's colour in place of the style's, for a destructive action; invalid for the style's.
    QColor labelColour() const { return m_labelColour; }
    void setLabelColour(const QColor& colour);

    // Opacity of the whole button: disabled 0.45 (pressed or not), pressed 0.85, otherwise 1.
    static qreal opacityFor(bool isEnabled, bool isPressed);
    static QMargins shadowMargins() { return { 8, 6, 8, 10 }; }

    // The capsule inside the widget.
    QRectF capsuleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;

private:
    // The ring shows only for focus reached from the keyboard, not for the window's first focus.
    bool m_keyboardFocus = false;
    QFont labelFont() const;

    int labelWidth() const;

    bool m_prominent = false;
    QString m_systemImage;
    int m_labelPadding = 0;
    int m_labelPixelSize = fontPixelSize;
    QColor m_labelColour;
};
