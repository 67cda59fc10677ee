#include "app/layout/DetailCard.h"

#include "app/kit/Appearance.h"
#include "app/kit/GlassSurface.h"
#include "app/layout/DividedLayout.h"
#include "app/layout/SectionLabel.h"

#include <QPainter>
#include <QVBoxLayout>

DetailCard::DetailCard(const std::optional<QString>& title, QWidget* parent)
    : QWidget(parent)
    , m_rows(new DividedLayout(this))
{
    setContentsMargins(GlassSurface::shadowMargins());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(captionSpacing);
    if (title) {
        m_caption = new SectionLabel(*title, this);
        m_caption->setIndent(captionIndent);
        layout->addWidget(m_caption);
    }
    layout->addWidget(m_rows);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void DetailCard::addRow(QWidget* row)
{
    m_rows->addRow(row);
}

QRect DetailCard::surfaceRect() const
{
    return m_rows->geometry();
}

void DetailCard::paintEvent(QPaintEvent*)
{
    const Appearance& appearance = Appearance::shared();
    QPainter painter(this);
    GlassSurface::paint(painter, QRectF(surfaceRect()), cornerRadius, appearance.colorScheme(),
                        appearance.reduceTransparency());
}
