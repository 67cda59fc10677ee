/*
 * Draws a code as two groups in a colour that depends on whether it is expiring. setCode() stores
 * the values and starts the colour change, and painting reads the fade's current colour. The size
 * hint measures the same grouped text that is painted, so the two must stay in step.
 */
#include "app/codes/TOTPCodeText.h"

#include "app/kit/Palette.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>

namespace {

QFont codeFont(int size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(size);
    font.setWeight(QFont::DemiBold);
    // Spacing grows with the face: size 25 adds 2 pixels after each character.
    font.setLetterSpacing(QFont::AbsoluteSpacing, size * 0.08);
    return font;
}

} // namespace

QString TOTPCodeText::groupedText(const QString& code)
{
    // "1234567" becomes "123 4567"; an empty code gives a single space.
    const qsizetype half = code.size() / 2;
    return code.first(half) + u' ' + code.sliced(half);
}

QString TOTPCodeText::spokenText(const QString& code)
{
    QStringList characters;
    for (QChar c : code)
        characters.append(QString(c));
    return characters.join(u' ');
}

// targetColour() reads m_expiring, so that member must stay declared before m_colour.
TOTPCodeText::TOTPCodeText(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_colour(this, 200, targetColour())
{
    setFont(codeFont(size));
}

QColor TOTPCodeText::targetColour() const
{
    return m_expiring ? Palette::warning() : Palette::interfaceAccent();
}

void TOTPCodeText::setCode(const QString& code, bool isExpiring)
{
    const bool newCode = code != m_code;
    // Most ticks bring the same code and flag: nothing to redraw.
    if (!newCode && isExpiring == m_expiring)
        return;
    m_code = code;
    m_expiring = isExpiring;
    if (newCode) {
        setAccessibleName(spokenText(code));
        m_colour.fadeTo(targetColour());
        // A code of another length or width needs a new size from the layout.
        updateGeometry();
    } else {
        m_colour.jumpTo(targetColour());
    }
    update();
}

QSize TOTPCodeText::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Before the first code, six zeros reserve the room, so the layout need not shift when six
    // digits arrive.
    return { metrics.horizontalAdvance(groupedText(m_code.isEmpty() ? QStringLiteral("000000") : m_code)),
             metrics.height() };
}

void TOTPCodeText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_colour.current());
    painter.drawText(rect(), Qt::AlignCenter, groupedText(m_code));
}

void TOTPCodeText::changeEvent(QEvent* event)
{
    // The accent follows the appearance.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_colour.jumpTo(targetColour());
    QWidget::changeEvent(event);
}
