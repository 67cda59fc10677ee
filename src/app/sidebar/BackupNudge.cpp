/*
 * Paints a clickable card with a symbol, two lines of text and a chevron, urging the user to back
 * up. Whether a backup exists selects the second line, which feeds both the painting and the
 * accessible name. The size hint and the painting share the same fonts and measures, so the text
 * fits the height asked for.
 */
#include "app/sidebar/BackupNudge.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace BackupNudgeLayout {

constexpr int padding = 10;
constexpr int spacing = 8;
constexpr int lineSpacing = 1;
constexpr int symbolWidth = 18;
constexpr int chevronWidth = 10;

QFont titleFont()
{
    return systemFont(12, QFont::DemiBold);
}

QFont subtitleFont()
{
    return systemFont(11);
}

// Both the size hint and the vertical centring rely on this sum, so a change to either line's font
// or the gap has to go through here.
int textHeight()
{
    return QFontMetrics(titleFont()).height() + lineSpacing + QFontMetrics(subtitleFont()).height();
}

} // namespace BackupNudgeLayout

BackupNudge::BackupNudge(bool hasBackup, QWidget* parent)
    : QAbstractButton(parent)
    , m_hasBackup(hasBackup)
{
    setObjectName(QStringLiteral("backupNudge"));
    setCursor(Qt::PointingHandCursor);
    // Reads m_hasBackup through subtitle(), which the initialiser list has already set.
    setAccessibleName(title() + QStringLiteral(", ") + subtitle());
    setAccessibleDescription(tr("Opens Back Up Vault"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString BackupNudge::title() const
{
    return tr("Back up your vault");
}

QString BackupNudge::subtitle() const
{
    return m_hasBackup ? tr("Last backup is overdue") : tr("No backup yet");
}

void BackupNudge::setHasBackup(bool hasBackup)
{
    m_hasBackup = hasBackup;
    // The accessible name is a stored copy of the texts, so it has to be rebuilt whenever the flag
    // changes. The size hint doesn't depend on the flag, so a repaint is enough.
    setAccessibleName(title() + QStringLiteral(", ") + subtitle());
    update();
}

QSize BackupNudge::sizeHint() const
{
    namespace Layout = BackupNudgeLayout;
    return { 200, Layout::padding + Layout::textHeight() + Layout::padding };
}

void BackupNudge::paintEvent(QPaintEvent*)
{
    namespace Layout = BackupNudgeLayout;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint is the whole button, and so is what a click hits.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    painter.fillPath(path, Palette::withOpacity(Palette::warning(), isDown() ? 0.2 : 0.12));
    // The outline is centred on a path set half a pixel inside the widget, so its full width is
    // drawn and not cut off at the edge.
    painter.setPen(Palette::withOpacity(Palette::warning(), 0.35));
    painter.drawPath(path);

    const QRectF content
        = QRectF(rect()).adjusted(Layout::padding, Layout::padding, -Layout::padding, -Layout::padding);
    Symbols::draw(painter, QRectF(content.left(), content.top(), Layout::symbolWidth, content.height()),
                  QStringLiteral("externaldrive.badge.exclamationmark"), 16, Palette::warning());
    const qreal textLeft = content.left() + Layout::symbolWidth + Layout::spacing;
    // At 200 wide the content runs from 10 to 190 and the text starts at 36, leaving 190 - 10 - 8
    // - 36 = 136. Below 64 wide the result would be negative, so it stops at zero.
    const qreal textWidth = qMax<qreal>(0, content.right() - Layout::chevronWidth - Layout::spacing - textLeft);
    // At the hinted height this is just the top padding; a taller button gets the two lines
    // centred as one block.
    const qreal top = content.top() + (content.height() - Layout::textHeight()) / 2;
    const int titleHeight = QFontMetrics(Layout::titleFont()).height();
    painter.setFont(Layout::titleFont());
    painter.setPen(Palette::primary());
    painter.drawText(QRectF(textLeft, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(Layout::titleFont()).elidedText(title(), Qt::ElideRight, int(textWidth)));
    painter.setFont(Layout::subtitleFont());
    painter.setPen(Palette::secondary());
    painter.drawText(QRectF(textLeft, top + titleHeight + Layout::lineSpacing, textWidth,
                            QFontMetrics(Layout::subtitleFont()).height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(Layout::subtitleFont()).elidedText(subtitle(), Qt::ElideRight, int(textWidth)));
    Symbols::draw(painter,
                  QRectF(content.right() - Layout::chevronWidth, content.top(), Layout::chevronWidth, content.height()),
                  QStringLiteral("chevron.right"), 10, Palette::secondary());
}
