/*
 * Sets the caption's font once, but its colour again at each appearance change, because a style
 * sheet holds the colour as fixed text and does not follow the palette.
 */
#include "app/layout/SectionLabel.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"

SectionLabel::SectionLabel(const QString& title, QWidget* parent)
    : QLabel(title, parent)
{
    setFont(captionFont());
    setTextFormat(Qt::PlainText);
    connect(&Appearance::shared(), &Appearance::changed, this, &SectionLabel::applyColours);
    applyColours();
}

QFont SectionLabel::captionFont()
{
    QFont font = systemFont(fontPixelSize, QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// Names only the colour, so the font set in the constructor stays in force.
void SectionLabel::applyColours()
{
    setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
}
