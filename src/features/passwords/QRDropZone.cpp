/*
 * Shows either a prompt or the account found, and passes dropped bytes on to the view model. A
 * drop goes from dropEvent() through firstItem() to detectQRCode(), and its outcome comes back
 * through detectedChanged, which runs showDetected(). The button only emits chooseImage; opening a
 * file dialog is left to whoever is connected.
 */
#include "features/passwords/QRDropZone.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "features/passwords/TOTPSetupViewModel.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// HexArgb keeps the colour's alpha, which plain name() would drop. The text may be empty for
// labels that carry a pixmap.
QLabel* zoneLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1").arg(colour.name(QColor::HexArgb)));
    return label;
}

} // namespace

// The view model is not owned and must outlive the zone. m_foundName takes m_found as its parent,
// so m_found has to stay declared before it.
QRDropZone::QRDropZone(TOTPSetupViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_prompt(new QWidget(this))
    , m_found(new QWidget(this))
    , m_foundName(zoneLabel({}, systemFont(13, QFont::DemiBold), Palette::interfaceAccent(), m_found))
    , m_choose(new QPushButton(tr("Choose Image…"), this))
{
    setAcceptDrops(true);
    setMinimumHeight(150);

    auto* promptLayout = new QVBoxLayout(m_prompt);
    promptLayout->setContentsMargins(0, 0, 0, 0);
    promptLayout->setSpacing(10);
    QLabel* viewfinder = zoneLabel({}, font(), Palette::interfaceAccent(), m_prompt);
    viewfinder->setPixmap(
        Symbols::pixmap(QStringLiteral("qrcode.viewfinder"), 30, Palette::interfaceAccent(), devicePixelRatioF()));
    promptLayout->addWidget(viewfinder, 0, Qt::AlignHCenter);
    promptLayout->addWidget(
        zoneLabel(tr("Drop a QR code screenshot here"), systemFont(12), Palette::secondary(), m_prompt), 0,
        Qt::AlignHCenter);

    auto* foundLayout = new QHBoxLayout(m_found);
    foundLayout->setContentsMargins(0, 0, 0, 0);
    foundLayout->setSpacing(6);
    QLabel* check = zoneLabel({}, font(), Palette::interfaceAccent(), m_found);
    check->setPixmap(
        Symbols::pixmap(QStringLiteral("checkmark.circle.fill"), 13, Palette::interfaceAccent(), devicePixelRatioF()));
    foundLayout->addWidget(check);
    foundLayout->addWidget(m_foundName);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    // The stretches here and at the end centre the rows vertically. A hidden widget takes no room,
    // so the found row moves into the prompt's place.
    layout->addStretch();
    layout->addWidget(m_prompt, 0, Qt::AlignHCenter);
    layout->addWidget(m_found, 0, Qt::AlignHCenter);
    layout->addWidget(m_choose, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(m_choose, &QPushButton::clicked, this, &QRDropZone::chooseImage);
    connect(viewModel, &TOTPSetupViewModel::detectedChanged, this, &QRDropZone::showDetected);
    // The signal tells only of later changes, so the first state, which may already hold an
    // account, is shown by hand.
    showDetected();
}

void QRDropZone::showDetected()
{
    const std::optional<TOTPAccount>& detected = m_viewModel->detected();
    if (detected) {
        const QString name = detected->displayName();
        // An account without a display name still needs a visible sign that the code was read.
        m_foundName->setText(name.isEmpty() ? tr("Code found") : name);
    }
    m_found->setVisible(detected.has_value());
    m_prompt->setVisible(!detected.has_value());
}

std::optional<QByteArray> QRDropZone::firstItem(const QMimeData& data)
{
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        if (!urls.isEmpty() && urls.first().isLocalFile()) {
            QFile file(urls.first().toLocalFile());
            // A file that cannot be read gives no bytes, which read as no code.
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
    }
    // Reached by drops without addresses and by those whose first address is not a local file,
    // such as a web link: the first format offered is taken as it is.
    const QStringList formats = data.formats();
    if (formats.isEmpty())
        return std::nullopt;
    return data.data(formats.first());
}

void QRDropZone::setDropTargeted(bool targeted)
{
    if (m_dropTargeted == targeted)
        return;
    m_dropTargeted = targeted;
    update();
}

void QRDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // Every drag is accepted unseen, since Qt sends no drop to a widget that refused the enter
    // event. The content is judged in dropEvent().
    event->acceptProposedAction();
    setDropTargeted(true);
}

void QRDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void QRDropZone::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be cleared here as well.
    setDropTargeted(false);
    const std::optional<QByteArray> bytes = event->mimeData() ? firstItem(*event->mimeData()) : std::nullopt;
    if (!bytes) {
        event->ignore();
        return;
    }
    // The drop counts as accepted whether or not a code is found; only one without items is
    // ignored.
    m_viewModel->detectQRCode(*bytes);
    event->acceptProposedAction();
}

void QRDropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its path, so the rectangle below is drawn in by half of this, 0.75, on each
    // side; otherwise the outer half would be clipped.
    constexpr qreal lineWidth = 1.5;
    QPen pen(m_dropTargeted ? Palette::interfaceAccent() : Palette::cardBorder(), lineWidth);
    // 5 drawn, 5 gap, in line widths as Qt counts dashes.
    pen.setDashPattern({ 5 / lineWidth, 5 / lineWidth });
    // Qt's default square cap would add 0.75 to both ends of each dash, making it 6.5 drawn and
    // 3.5 gap.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // Stroked inside the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2), 12,
                            12);
}
