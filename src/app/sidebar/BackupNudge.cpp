#include "app/sidebar/BackupNudge.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"

#include <QPainter>
#include <QPainterPath>

BackupNudge::BackupNudge(bool hasBackup, QWidget* parent)
    : QAbstractButton(parent)
    , m_hasBackup(hasBackup)
{
    setObjectName(QStringLiteral("backupNudge"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title());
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
    update();
}

QSize BackupNudge::sizeHint() const
{
    return { 200, 48 };
}

void BackupNudge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Palette::warning();
    fill.setAlphaF(isDown() ? 0.24f : 0.14f);
    QColor border = Palette::warning();
    border.setAlphaF(0.35f);
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    painter.fillPath(path, fill);
    painter.setPen(border);
    painter.drawPath(path);

    const QRectF symbol(10, 0, 20, height());
    Symbols::draw(painter, symbol, QStringLiteral("externaldrive.badge.exclamationmark"), 16, Palette::warning());
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Palette::primary());
    const QRectF text(38, 6, width() - 60, height() / 2.0 - 6);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom, title());
    font.setWeight(QFont::Normal);
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(Palette::secondary());
    painter.drawText(text.translated(0, text.height() + 2), Qt::AlignLeft | Qt::AlignTop, subtitle());
    Symbols::draw(painter, QRectF(width() - 22, 0, 14, height()), QStringLiteral("chevron.right"), 11,
                  Palette::secondary());
}
