#include "app/kit/ToastOverlay.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/ShadowPainter.h"
#include "app/kit/Symbols.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal shadowRadius = 12;
constexpr qreal shadowOffsetY = 4;
constexpr int iconSpacing = 6;

} // namespace

ToastOverlay::ToastOverlay(QWidget* host)
    : QWidget(host)
    , m_host(host)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    host->installEventFilter(this);

    m_transition.setDuration(transitionMilliseconds);
    connect(&m_transition, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_reveal = value.toReal();
        update();
    });
    connect(&m_transition, &QVariantAnimation::finished, this, [this] {
        if (!m_toast)
            hide();
    });
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void ToastOverlay::follow(ToastCenter& center)
{
    connect(&center, &ToastCenter::currentChanged, this, [this, &center] { setToast(center.current()); });
    setToast(center.current());
}

void ToastOverlay::setToast(const std::optional<ToastCenter::Toast>& toast)
{
    const bool wasShown = m_toast.has_value();
    m_toast = toast;
    if (toast) {
        m_message = toast->message;
        m_systemImage = toast->systemImage;
        setAccessibleName(m_message);
        place();
        show();
        raise();
        if (!wasShown || m_transition.state() == QAbstractAnimation::Running) {
            m_transition.stop();
            m_transition.setEasingCurve(QEasingCurve::OutQuad);
            m_transition.setStartValue(m_reveal);
            m_transition.setEndValue(1.0);
            m_transition.start();
        }
        update();
    } else if (wasShown) {
        setAccessibleName(QString());
        m_transition.stop();
        m_transition.setEasingCurve(QEasingCurve::InQuad);
        m_transition.setStartValue(m_reveal);
        m_transition.setEndValue(0.0);
        m_transition.start();
    }
}

QMargins ToastOverlay::shadowMargins()
{
    const int reach = ShadowPainter::reach(shadowRadius);
    const int offset = static_cast<int>(shadowOffsetY);
    return { reach, reach - offset, reach, reach + offset };
}

QFont ToastOverlay::labelFont() const
{
    QFont font = QWidget::font();
    font.setPixelSize(fontPixelSize);
    font.setWeight(QFont::Medium);
    return font;
}

QSize ToastOverlay::capsuleSize() const
{
    const QFontMetrics metrics(labelFont());
    const int iconSide = Symbols::font(fontPixelSize).pixelSize();
    const int width = iconSide + iconSpacing + metrics.horizontalAdvance(m_message) + 2 * horizontalPadding;
    const int height = std::max(metrics.height(), iconSide) + 2 * verticalPadding;
    return { width, height };
}

void ToastOverlay::place()
{
    if (!m_host)
        return;
    const QMargins margins = shadowMargins();
    QSize capsule = capsuleSize();
    // A message wider than the window is cut at the window's edges rather than pushing them.
    capsule.setWidth(std::min(capsule.width(), std::max(0, m_host->width() - margins.left() - margins.right())));
    const int x = (m_host->width() - capsule.width()) / 2 - margins.left();
    const int y = m_host->height() - bottomMargin - capsule.height() - margins.top();
    setGeometry(x, y, capsule.width() + margins.left() + margins.right(),
                capsule.height() + margins.top() + margins.bottom());
}

QRect ToastOverlay::capsuleGeometry() const
{
    if (!isVisible())
        return {};
    return geometry().marginsRemoved(shadowMargins());
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize && isVisible())
        place();
    if (watched == m_host && event->type() == QEvent::ChildAdded && isVisible())
        raise();
    return QWidget::eventFilter(watched, event);
}

void ToastOverlay::paintEvent(QPaintEvent*)
{
    if (m_reveal <= 0.0)
        return;
    const ColorScheme scheme = Appearance::shared().colorScheme();
    QRectF capsule = QRectF(rect()).marginsRemoved(shadowMargins());
    // Slides up from below the window's bottom edge while it fades in.
    capsule.translate(0, (1.0 - m_reveal) * (capsule.height() + bottomMargin));
    const qreal radius = capsule.height() / 2;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_reveal);
    ShadowPainter::drawRoundedRectShadow(painter, capsule, radius, QColor(0, 0, 0, 51), shadowRadius,
                                         QPointF(0, shadowOffsetY));
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, Palette::material(Palette::Material::regular, scheme));
    painter.setPen(QPen(Palette::cardBorder(scheme), 1.0));
    QPainterPath border;
    border.addRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.drawPath(border);

    const QRectF content = capsule.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const qreal iconSide = Symbols::font(fontPixelSize).pixelSize();
    const QColor text = Palette::primary(scheme);
    Symbols::draw(painter, QRectF(content.left(), content.center().y() - iconSide / 2, iconSide, iconSide),
                  m_systemImage, fontPixelSize, text);
    painter.setFont(labelFont());
    painter.setPen(text);
    const QRectF textRect = content.adjusted(iconSide + iconSpacing, 0, 0, 0);
    const QString shown = QFontMetrics(labelFont()).elidedText(m_message, Qt::ElideRight, qFloor(textRect.width()) + 1);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}
