/*
 * Draws a button as one line of link text, underlined under the pointer, fainter while pressed and
 * shortened in the middle when the widget is too narrow. Text should be changed through
 * setLinkText(), which also clears the shortcut and renews the accessible name and size. The full
 * string stays in text(); only painting shortens it.
 */
#include "app/kit/LinkButton.h"

#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

LinkButton::LinkButton(const QString& text, int pixelSize, QWidget* parent)
    : QAbstractButton(parent)
{
    setFont(systemFont(pixelSize));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setLinkText(text);
}

void LinkButton::setLinkText(const QString& text)
{
    setText(text);
    // setText makes a mnemonic of any "&"; the text here is not a menu title.
    setShortcut(QKeySequence());
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(text()) + 2, metrics.height() };
}

QSize LinkButton::minimumSizeHint() const
{
    // A long query may be cut short rather than widen the window.
    return { 0, QFontMetrics(font()).height() };
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont shown = font();
    shown.setUnderline(underMouse());
    painter.setFont(shown);
    painter.setPen(isDown() ? Palette::withOpacity(Palette::interfaceAccent(), 0.7) : Palette::interfaceAccent());
    const QString elided = QFontMetrics(shown).elidedText(text(), Qt::ElideMiddle, width());
    // No mnemonic flag is passed, so an "&" is drawn as it stands.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void LinkButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // The underline is decided from underMouse() at painting time, so crossing the edge needs a
    // repaint to show it.
    update();
}

void LinkButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}
