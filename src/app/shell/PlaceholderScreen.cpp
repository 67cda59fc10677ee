/*
 * Centres a section's title in an otherwise empty widget and recolours it whenever the shared
 * appearance changes.
 */
#include "app/shell/PlaceholderScreen.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString& screenName, VaultSection section, const SidebarSelection& selection,
                                     QWidget* parent)
    : QWidget(parent)
    , m_screenName(screenName)
    , m_section(section)
    , m_selection(selection)
    , m_title(new QLabel(title(section), this))
{
    setObjectName(screenName);
    QFont font;
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    connect(&Appearance::shared(), &Appearance::changed, this, &PlaceholderScreen::applyColours);
    // The signal reports only later changes, so the first colour has to be set here.
    applyColours();
}

void PlaceholderScreen::applyColours()
{
    // HexArgb writes the alpha too, as #AARRGGBB, so a translucent colour stays translucent in the
    // style sheet.
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::tertiary().name(QColor::HexArgb)));
}
