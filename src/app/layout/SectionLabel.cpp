#include "app/layout/SectionLabel.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"

SectionLabel::SectionLabel(const QString& title, QWidget* parent)
    : QLabel(title, parent)
{
    QFont font = systemFont(fontPixelSize, QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    setFont(font);
    setTextFormat(Qt::PlainText);
    connect(&Appearance::shared(), &Appearance::changed, this, &SectionLabel::applyColours);
    applyColours();
}

void SectionLabel::applyColours()
{
    setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
}
