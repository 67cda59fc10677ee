/*
 * Resolves the typed service to a known name once, in `setService`, and paints from that stored
 * result: a generated monogram tile on white when there is a match, the brand image otherwise.
 * Both images are rendered once per size and pixel ratio and kept in the application-wide
 * QPixmapCache, so views showing the same service share them. A change of appearance needs only a
 * repaint, because the scheme affects just the outline.
 */
#include "app/kit/ServiceIconView.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "credentials/services/ServiceCatalogue.h"
#include "credentials/services/ServiceNameMatcher.h"

#include <QCryptographicHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace {

// The first letter or digit of each of the first two words, upper-cased: "GitHub" → "G",
// "Amazon Web Services" → "AW".
QString monogram(const QString& name)
{
    QString letters;
    bool atWordStart = true;
    for (const QChar character : name) {
        if (character.isLetterOrNumber()) {
            if (atWordStart)
                letters += character.toUpper();
            atWordStart = false;
            if (letters.size() == 2)
                break;
        } else if (character.isSpace()) {
            // Only a space starts a new word. Punctuation is skipped without ending one, so "(foo)
            // bar" gives "FB" but "e-mail" gives just "E".
            atWordStart = true;
        }
    }
    return letters;
}

// The hue comes from the first two digest bytes, so a name has the same colour in every run: bytes
// 0x02 and 0x10 make 528, and 528 % 360 is hue 168. The casts keep bytes above 0x7F from turning
// negative where char is signed. Fixed saturation and a low lightness keep the white letters
// readable.
QColor tileColour(const QString& name)
{
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
    const int hue = (static_cast<uchar>(digest[0]) << 8 | static_cast<uchar>(digest[1])) % 360;
    return QColor::fromHsl(hue, 150, 95);
}

} // namespace

ServiceIconView::ServiceIconView(const QString& service, int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
    setFocusPolicy(Qt::NoFocus);
    setService(service);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void ServiceIconView::setService(const QString& service)
{
    m_service = service;
    m_iconName = iconName(service, knownServices());
    update();
}

std::optional<QString> ServiceIconView::iconName(const QString& service, const QStringList& knownServices)
{
    if (knownServices.contains(service))
        return service;
    return ServiceNameMatcher::match(service, knownServices);
}

const QStringList& ServiceIconView::knownServices()
{
    // Built into the program, so it cannot change while it runs.
    static const QStringList services = ServiceCatalogue::load();
    return services;
}

QPixmap ServiceIconView::logo(const QString& name, int side, qreal devicePixelRatio)
{
    const QString key = QStringLiteral("moravelle-logo:%1:%2:%3").arg(name).arg(side).arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Allocated in device pixels: side 30 at ratio 2 gives 60 by 60. With the ratio set before the
    // painter opens, the drawing below can use logical units.
    pixmap = QPixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, and the corners outside the rounded tile are never
    // painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, side, side);
    QPainterPath tile;
    tile.addRoundedRect(frame, side * 0.22, side * 0.22);
    painter.fillPath(tile, tileColour(name));
    const QString letters = monogram(name);
    QFont font;
    // Two letters get a smaller font to fit the tile: at side 29 they are 12 pixels, a single
    // letter 16. The lower bound is there because a font's pixel size must be above zero.
    font.setPixelSize(std::max(1, qRound(side * (letters.size() > 1 ? 0.42 : 0.56))));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(frame, Qt::AlignCenter, letters);
    // The painter must let go of the pixmap before it is shared with the cache.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QPixmap ServiceIconView::brandImage(int side, qreal devicePixelRatio)
{
    const QString key = QStringLiteral("moravelle-brand:%1:%2").arg(side).arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    const QRectF frame(0, 0, side, side);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The light variant is used in both appearances, which is why the cache key holds no scheme.
    // The fill covers the whole square; `paintEvent` rounds the corners.
    painter.fillRect(frame, Palette::buttonGradient(frame, ColorScheme::light));
    Symbols::draw(painter, frame, QStringLiteral("lock.shield"), qRound(side * 0.5), Qt::white);
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void ServiceIconView::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Appearance::shared().colorScheme();
    const qreal ratio = devicePixelRatioF();
    const QRectF frame(0, 0, m_size, m_size);
    const qreal radius = m_size * 0.24;
    QPainterPath clip;
    clip.addRoundedRect(frame, radius, radius);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(clip);
    if (m_iconName) {
        painter.fillRect(frame, Qt::white);
        const qreal inset = m_size * 0.14;
        const QRectF inner = frame.adjusted(inset, inset, -inset, -inset);
        // At size 40 the inset is 5.6 and the inner square 28.8, so a 29-pixel logo is requested
        // and scaled slightly to fit. The source rectangle below is in the image's device pixels.
        const QPixmap image = logo(*m_iconName, qRound(inner.width()), ratio);
        painter.drawPixmap(inner, image, QRectF(image.rect()));
    } else {
        const QPixmap image = brandImage(m_size, ratio);
        painter.drawPixmap(frame, image, QRectF(image.rect()));
    }
    // The clip would otherwise cut into the outline's antialiased edge.
    painter.setClipping(false);
    painter.setPen(QPen(Palette::primary(scheme, 0.10), 1.0));
    painter.setBrush(Qt::NoBrush);
    QPainterPath border;
    // Moved in by half the pen width so that the one-pixel line lies wholly inside the widget.
    border.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.drawPath(border);
}
