/*
 * Shows how long ago the vault was last backed up, as a symbol beside a title and a detail line
 * that it paints itself. refresh() turns the backup health into a status and two texts and stores
 * them; measuring and painting work only from those. The height methods and paintEvent() share
 * titleRect() and detailRect(), so the space asked for matches what is drawn.
 */
#include "app/settings/BackupHealthRow.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "common/Clock.h"
#include "common/DateStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace BackupHealthRowLayout {

constexpr int symbolSize = 18;
constexpr int symbolFrameWidth = 24;
constexpr int spacing = 10;
constexpr int lineSpacing = 2;
// Both texts start at 24 + 10 = 34 pixels, and every width calculation below takes this off first.
constexpr int textLeft = symbolFrameWidth + spacing;

QFont titleFont()
{
    return systemFont(13, QFont::DemiBold);
}

QFont detailFont()
{
    return systemFont(11);
}

} // namespace BackupHealthRowLayout

BackupHealthRow::BackupHealthRow(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("backupHealthRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A repaint is enough here, as colours are looked up while painting and the texts do not
    // depend on them.
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    refresh();
}

// Null is accepted: the row then reads as if no backup had ever been made.
void BackupHealthRow::setHealth(BackupHealth* health)
{
    m_health = health;
    refresh();
}

void BackupHealthRow::refresh()
{
    // Taken once, so the status and the relative time in the title are judged at the same moment.
    const Timestamp now = Clock::now();
    m_status = m_health ? m_health->status(now) : BackupHealth::Status::never();
    m_title = title(m_status, now);
    m_detail = detail(m_status, m_health ? m_health->lastItemCount() : 0);
    // The texts are painted, not held in labels, so assistive tools can read them only from here.
    setAccessibleName(m_title + QStringLiteral(", ") + m_detail);
    // New texts may wrap to another height, so the layout must ask for the size again; update()
    // alone would only repaint.
    updateGeometry();
    update();
}

QString BackupHealthRow::title(const BackupHealth::Status& status, Timestamp now)
{
    // The date is optional, and this test has to come before it is dereferenced below.
    if (!status.lastBackupDate)
        return tr("No backup on this computer yet");
    return tr("Last backup %1").arg(DateStyle::relative(status.lastBackupDate->toDateTime(), now.toDateTime()));
}

QString BackupHealthRow::detail(const BackupHealth::Status& status, qint64 itemCount)
{
    if (!status.lastBackupDate)
        return tr("If this computer is lost or erased, nothing in your vault can be recovered.");
    // Only exactly 1 takes the singular: 0 gives "0 items". With 12 items and a backup that is
    // due, the result is "12 items, <date>. Time for a new backup."
    const QString items = itemCount == 1 ? tr("1 item") : tr("%1 items").arg(itemCount);
    // Converted to local time before the day is taken: 23:30 UTC already belongs to the next day
    // in a zone two hours ahead.
    const QString date = DateStyle::abbreviated(status.lastBackupDate->toDateTime().toLocalTime().date());
    if (status.kind == BackupHealth::Status::Kind::due)
        return tr("%1, %2. Time for a new backup.").arg(items, date);
    return tr("%1, %2.").arg(items, date);
}

// With no default case, the compiler can warn when a new kind is added; `never` leaves the switch
// for the final return. symbolColour() follows the same pattern, and the two must be kept in step.
QString BackupHealthRow::symbolName() const
{
    switch (m_status.kind) {
    case BackupHealth::Status::Kind::current:
        return QStringLiteral("checkmark.shield.fill");
    case BackupHealth::Status::Kind::due:
        return QStringLiteral("clock.badge.exclamationmark.fill");
    case BackupHealth::Status::Kind::never:
        break;
    }
    return QStringLiteral("exclamationmark.triangle.fill");
}

QColor BackupHealthRow::symbolColour() const
{
    switch (m_status.kind) {
    case BackupHealth::Status::Kind::current:
        return Palette::interfaceAccent();
    case BackupHealth::Status::Kind::due:
        return Palette::warning();
    case BackupHealth::Status::Kind::never:
        break;
    }
    return Palette::danger();
}

QRect BackupHealthRow::titleRect(int width) const
{
    namespace Layout = BackupHealthRowLayout;
    const QFontMetrics metrics(Layout::titleFont());
    // At a row width of 200 the text gets 166 pixels. The lower bound keeps the width positive
    // when the row is narrower than the symbol column.
    const int textWidth = qMax(1, width - Layout::textLeft);
    // The great height leaves wrapping unlimited, so the rectangle returned tells how tall the
    // text really is.
    return metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, m_title);
}

QRect BackupHealthRow::detailRect(int width) const
{
    namespace Layout = BackupHealthRowLayout;
    const QFontMetrics metrics(Layout::detailFont());
    const int textWidth = qMax(1, width - Layout::textLeft);
    return metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, m_detail);
}

int BackupHealthRow::heightForWidth(int width) const
{
    namespace Layout = BackupHealthRowLayout;
    const int texts = titleRect(width).height() + Layout::lineSpacing + detailRect(width).height();
    // Short texts must not make the row lower than its symbol.
    return qMax(texts, QFontMetrics(Symbols::font(Layout::symbolSize)).height());
}

QSize BackupHealthRow::sizeHint() const
{
    namespace Layout = BackupHealthRowLayout;
    // Measured unwrapped: the wider text decides. At 200 pixels the row asks for 234; at 500 the
    // cap applies and it asks for 394, with the height worked out for the wrapped text.
    const int textWidth = qMax(QFontMetrics(Layout::titleFont()).horizontalAdvance(m_title),
                               QFontMetrics(Layout::detailFont()).horizontalAdvance(m_detail));
    // Long details wrap rather than widen the settings window.
    const int width = Layout::textLeft + qMin(textWidth, 360);
    return { width, heightForWidth(width) };
}

QSize BackupHealthRow::minimumSizeHint() const
{
    namespace Layout = BackupHealthRowLayout;
    return { Layout::textLeft + 120, heightForWidth(Layout::textLeft + 120) };
}

void BackupHealthRow::paintEvent(QPaintEvent*)
{
    namespace Layout = BackupHealthRowLayout;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect title = titleRect(width());
    const QRect detail = detailRect(width());
    const int textHeight = title.height() + Layout::lineSpacing + detail.height();
    // Centres the two texts as one block: a title of 16 and a detail of 28 make 46 with the gap,
    // so in a row 60 high they start at 7.
    const int top = (height() - textHeight) / 2;
    Symbols::draw(painter, QRectF(0, 0, Layout::symbolFrameWidth, height()), symbolName(), Layout::symbolSize,
                  symbolColour());

    // Has to be the width used in titleRect() and detailRect(), with the same fonts and wrap flag;
    // otherwise lines would break elsewhere than measured and text could be cut off.
    const int textWidth = qMax(1, width() - Layout::textLeft);
    painter.setFont(Layout::titleFont());
    painter.setPen(Palette::primary());
    painter.drawText(QRect(Layout::textLeft, top, textWidth, title.height()), Qt::TextWordWrap, m_title);
    painter.setFont(Layout::detailFont());
    painter.setPen(Palette::secondary());
    painter.drawText(QRect(Layout::textLeft, top + title.height() + Layout::lineSpacing, textWidth, detail.height()),
                     Qt::TextWordWrap, m_detail);
}
