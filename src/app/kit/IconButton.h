#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>
#include <functional>

// A small borderless symbol button (26 × 24) whose title is its tooltip and accessible name; a
// faint highlight fades in while the pointer is over it.
class IconButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int buttonWidth = 26;
    static constexpr int buttonHeight = 24;
    static constexpr int symbolPixelSize = 12;
    static constexpr int fadeMilliseconds = 120;

    IconButton(const QString& title, const QString& systemImage, const QColor& tint, std::function<void()> action = {},
               QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString systemImage() const { return m_systemImage; }
    void setSystemImage(const QString& systemImage);
    QColor tint() const { return m_tint; }
    void setTint(const QColor& tint);

    bool isHovering() const { return m_hovering; }
    // How far the hover highlight has faded in, 0 to 1.
    qreal highlight() const { return m_highlight; }

    QSize sizeHint() const override { return { buttonWidth, buttonHeight }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The ring shows only for focus reached from the keyboard, not for the window's first focus.
    bool m_keyboardFocus = false;
    void setHovering(bool hovering);

    QString m_title;
    QString m_systemImage;
    QColor m_tint;
    bool m_hovering = false;
    qreal m_highlight = 0.0;
    QVariantAnimation m_fade;
};
