#include "features/photos/PhotoImportBanner.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <algorithm>
#include <limits>

PhotoImportBanner::PhotoImportBanner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("importBanner"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->setSpacing(spacing);

    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(16, 6);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("importBannerText"));
    m_text->setFont(systemFont(textPixelSize));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("importBannerProgress"));
    m_bar->setTextVisible(false);
    m_bar->setFixedWidth(barWidth);
    m_bar->setMaximumHeight(6);
    layout->addWidget(m_busy, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 0, Qt::AlignVCenter);
    layout->addWidget(m_bar, 0, Qt::AlignVCenter);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 51));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);

    connect(&Appearance::shared(), &Appearance::changed, this, &PhotoImportBanner::applyColours);
    applyColours();
}

void PhotoImportBanner::setProgress(qsizetype completed, qsizetype total)
{
    constexpr qsizetype most = std::numeric_limits<int>::max();
    m_text->setText(tr("Encrypting %n photos…", nullptr, int(std::min(total, most))));
    m_bar->setRange(0, int(std::min(std::max<qsizetype>(total, 1), most)));
    m_bar->setValue(int(std::clamp<qsizetype>(completed, 0, std::min(total, most))));
    adjustSize();
}

void PhotoImportBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    painter.setPen(QPen(Palette::cardBorder(), 1));
    painter.setBrush(Palette::material(Palette::Material::regular));
    painter.drawRoundedRect(capsule, radius, radius);
}

void PhotoImportBanner::applyColours()
{
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, Palette::primary());
    m_text->setPalette(palette);
    update();
}
