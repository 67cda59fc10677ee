#include "features/documents/PagePreviewSheet.h"

#include "app/layout/sheet/StepButton.h"
#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

PagePreviewSheet::PagePreviewSheet(QList<QImage> images, qsizetype start, QWidget* parent)
    : PagePreviewSheet(
        images.size(), [images](qsizetype position) { return images.value(position); }, start, parent)
{
}

PagePreviewSheet::PagePreviewSheet(qsizetype count, PageLoader loadPage, qsizetype start, QWidget* parent)
    : QDialog(parent)
    , m_count(count)
    , m_loadPage(std::move(loadPage))
    , m_index(start)
    , m_page(new QWidget(this))
    , m_previous(new QPushButton(this))
    , m_next(new QPushButton(this))
    , m_position(new QLabel(this))
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumWidth, minimumHeight);
    m_page->setObjectName(QStringLiteral("page"));
    m_page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_page->installEventFilter(this);

    setUpStepButton(m_previous, "previous", tr("Previous Page"), Qt::Key_Left);
    setUpStepButton(m_next, "next", tr("Next Page"), Qt::Key_Right);
    connect(m_previous, &QPushButton::clicked, this, &PagePreviewSheet::showPrevious);
    connect(m_next, &QPushButton::clicked, this, &PagePreviewSheet::showNext);

    m_position->setObjectName(QStringLiteral("position"));
    m_position->setFont(systemFont(12));
    m_position->setTextFormat(Qt::PlainText);

    auto* done = new QPushButton(tr("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setAutoDefault(false);
    // Escape closes the sheet as Done does (QDialog's own cancel key).
    connect(done, &QPushButton::clicked, this, &QDialog::accept);

    auto* controls = new QHBoxLayout;
    controls->addWidget(m_previous);
    controls->addWidget(m_position);
    controls->addWidget(m_next);
    controls->addStretch();
    controls->addWidget(done);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addWidget(m_page, 1);
    layout->addLayout(controls);

    const auto applyColours = [this] {
        m_previous->setIcon(Symbols::icon(QStringLiteral("chevron.left"), 13, Palette::primary()));
        m_next->setIcon(Symbols::icon(QStringLiteral("chevron.right"), 13, Palette::primary()));
        m_position->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
    };
    connect(&Appearance::shared(), &Appearance::changed, this, applyColours);
    applyColours();
    showPage();
    resize(minimumSize());
}

PagePreviewSheet::~PagePreviewSheet() = default;

bool PagePreviewSheet::canShowPrevious() const
{
    return m_index > 0;
}

bool PagePreviewSheet::canShowNext() const
{
    return m_index < m_count - 1;
}

void PagePreviewSheet::showPrevious()
{
    if (!canShowPrevious())
        return;
    --m_index;
    showPage();
    emit indexChanged();
}

void PagePreviewSheet::showNext()
{
    if (!canShowNext())
        return;
    ++m_index;
    showPage();
    emit indexChanged();
}

void PagePreviewSheet::showPage()
{
    m_scaled = QPixmap();
    m_image = m_index >= 0 && m_index < m_count ? m_loadPage(m_index) : QImage();
    m_page->update();
    m_position->setText(tr("Page %1 of %2").arg(m_index + 1).arg(m_count));
    m_previous->setEnabled(canShowPrevious());
    m_next->setEnabled(canShowNext());
}

bool PagePreviewSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page && event->type() == QEvent::Paint) {
        paintPage();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void PagePreviewSheet::paintPage()
{
    if (m_page->width() <= 0 || m_page->height() <= 0)
        return;
    const QImage& image = m_image;
    if (image.isNull())
        return;
    const qreal ratio = m_page->devicePixelRatioF();
    const QSize pixels = (QSizeF(image.size().scaled(m_page->size(), Qt::KeepAspectRatio)) * ratio).toSize();
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        m_scaled = QPixmap::fromImage(image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(m_page);
    const QSizeF shown = m_scaled.deviceIndependentSize();
    painter.drawPixmap(QPointF((m_page->width() - shown.width()) / 2, (m_page->height() - shown.height()) / 2),
                       m_scaled);
}
