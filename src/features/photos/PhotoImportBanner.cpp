/*
 * Lays out a row of busy mark, text and progress bar, and paints the capsule and its shadow behind
 * them. The layout's margins and paintEvent both build on shadowMargins, so the children stay
 * inside the painted capsule. setProgress refreshes the text and the bar and then resizes the
 * widget, while setOpacity fades everything together through one effect.
 */
#include "features/photos/PhotoImportBanner.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <algorithm>
#include <limits>

PhotoImportBanner::PhotoImportBanner(QWidget* parent)
    : QWidget(parent)
    , m_fade(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("importBanner"));
    // The fade takes the one effect a widget may have: the shadow is painted.
    setGraphicsEffect(m_fade);
    auto* layout = new QHBoxLayout(this);
    // Shadow room plus padding: 12 + 14 = 26 at the left, 8 + 10 = 18 at the top, 16 + 10 = 26 at
    // the bottom.
    layout->setContentsMargins(shadowMargins()
                               + QMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding));
    layout->setSpacing(spacing);

    m_busy = new QProgressBar(this);
    // An empty range makes the bar show endless activity instead of a value.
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

    connect(&Appearance::shared(), &Appearance::changed, this, &PhotoImportBanner::applyColours);
    // The signal tells only of later changes, so the first colours are set by hand.
    applyColours();
}

void PhotoImportBanner::setProgress(qsizetype completed, qsizetype total)
{
    // The bar and the plural form take int; larger counts are capped here so that the casts cannot
    // overflow.
    constexpr qsizetype most = std::numeric_limits<int>::max();
    m_text->setText(tr("Encrypting %n photos…", nullptr, int(std::min(total, most))));
    // At least 1, since a range of 0 to 0 would turn this bar into a busy mark: a total of 0 gives
    // an empty bar instead.
    m_bar->setRange(0, int(std::min(std::max<qsizetype>(total, 1), most)));
    m_bar->setValue(int(std::clamp<qsizetype>(completed, 0, std::min(total, most))));
    adjustSize();
}

void PhotoImportBanner::setOpacity(qreal opacity)
{
    m_fade->setOpacity(opacity);
}

qreal PhotoImportBanner::opacity() const
{
    return m_fade->opacity();
}

void PhotoImportBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the 1 wide border lies on whole pixels and within the
    // capsule.
    const QRectF capsule = QRectF(capsuleRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    // A soft shadow 4 below, some 10 wide, a fifth black at its heart.
    painter.setPen(Qt::NoPen);
    // Five faint layers, spread from 10 down to 2: the outer edge gets one of them, the middle all
    // five, which add up to about 18% black.
    for (int ring = 5; ring >= 1; --ring) {
        const qreal spread = ring * 2.0;
        painter.setBrush(QColor(0, 0, 0, 10));
        painter.drawRoundedRect(capsule.translated(0, 4).adjusted(-spread, -spread, spread, spread), radius + spread,
                                radius + spread);
    }
    painter.setPen(QPen(Palette::cardBorder(), 1));
    painter.setBrush(Palette::material(Palette::Material::regular));
    painter.drawRoundedRect(capsule, radius, radius);
}

void PhotoImportBanner::applyColours()
{
    // Starts from the label's own palette so that its other roles stay. The capsule's colours are
    // looked up while painting, hence the update.
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, Palette::primary());
    m_text->setPalette(palette);
    update();
}
