/*
 * Paints a dashed box with a symbol and a line of text, and turns a drag over it into a highlight
 * and a drop into a signal. A drag that carries URLs is accepted on entry, but the file type is
 * tested only when it is dropped. The drop does not change the box itself: it emits
 * archiveDropped, and the caption, symbol and text colour change once setArchive() is called.
 * Clicks are handled by the button base class.
 */
#include "features/backup/ArchiveDropZone.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

ArchiveDropZone::ArchiveDropZone(QWidget* parent)
    : QAbstractButton(parent)
{
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

std::optional<QUrl> ArchiveDropZone::firstArchive(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        // suffix() is the part after the last dot, so "vault.2.moravelle" passes and
        // "vault.moravelle.zip" does not. Only the name is tested, not whether the file exists or
        // what it holds.
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix() == QLatin1String("moravelle"))
            return url;
    }
    return std::nullopt;
}

void ArchiveDropZone::setArchive(const std::optional<QUrl>& archive)
{
    if (m_archive == archive)
        return;
    m_archive = archive;
    update();
}

QString ArchiveDropZone::caption() const
{
    return m_archive ? QFileInfo(m_archive->toLocalFile()).fileName()
                     : tr("Drop a .moravelle file here, or click to choose");
}

QString ArchiveDropZone::symbolName() const
{
    return m_archive ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("arrow.down.doc");
}

QSize ArchiveDropZone::sizeHint() const
{
    return { 436, minimumHeight };
}

void ArchiveDropZone::setTargeted(bool targeted)
{
    if (m_isTargeted == targeted)
        return;
    m_isTargeted = targeted;
    update();
}

void ArchiveDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URL lights the zone up, whatever its file type; dropEvent() does the filtering.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    setTargeted(true);
    event->acceptProposedAction();
}

void ArchiveDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    event->accept();
}

void ArchiveDropZone::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight is cleared here, before the early
    // return for a drop without an archive.
    setTargeted(false);
    const std::optional<QUrl> archive = firstArchive(event->mimeData()->urls());
    if (!archive) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit archiveDropped(*archive);
}

void ArchiveDropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Stroked inside the border.
    const qreal line = 1.5;
    QPen pen(m_isTargeted ? Palette::accent() : Palette::cardBorder(), line);
    // Dash lengths are in units of the pen width: 5 / 1.5 widths of 1.5 make dashes and gaps of 5
    // pixels.
    pen.setDashPattern({ 5 / line, 5 / line });
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), 12, 12);

    const QString text = caption();
    const QFont font = systemFont(12);
    const QFontMetrics metrics(font);
    // Measured with the same width, font and flags as the drawing below, or the wrapped text would
    // not fit its rectangle.
    const QRect textBounds
        = metrics.boundingRect(rect().adjusted(16, 0, -16, 0), Qt::AlignHCenter | Qt::TextWordWrap, text);
    const int symbolSize = 28;
    const int blockHeight = symbolSize + 6 + textBounds.height();
    // Centres symbol, gap and text as one block: at a height of 110 with text 15 high, the block
    // is 28 + 6 + 15 = 49 and top is 30.
    const int top = (height() - blockHeight) / 2;
    Symbols::draw(painter, QRectF(0, top, width(), symbolSize), symbolName(), 24, Palette::accent());
    painter.setPen(m_archive ? Palette::primary() : Palette::secondary());
    painter.setFont(font);
    painter.drawText(QRect(16, top + symbolSize + 6, width() - 32, textBounds.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, text);
}
