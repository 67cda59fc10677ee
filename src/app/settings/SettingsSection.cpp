#include "app/settings/SettingsSection.h"

#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"
#include "app/layout/DividedLayout.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SettingsSection::SettingsSection(const QString& header, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        m_header = new QLabel(header);
        m_header->setObjectName(QStringLiteral("sectionHeader"));
        m_header->setFont(systemFont(13, QFont::DemiBold));
        m_header->setContentsMargins(rowPadding, 0, 0, 0);
        layout->addWidget(m_header);
    }
    m_card = new QWidget;
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    m_rows = new DividedLayout;
    cardLayout->addWidget(m_rows);
    layout->addWidget(m_card);
}

void SettingsSection::addRow(QWidget* row)
{
    auto* padded = new QWidget;
    auto* layout = new QVBoxLayout(padded);
    layout->setContentsMargins(rowPadding + 2, rowPadding, rowPadding + 2, rowPadding);
    layout->addWidget(row);
    m_rows->addRow(padded);
}

QLabel* SettingsSection::caption(const QString& text, QColor colour)
{
    auto* label = new QLabel(text);
    // Captions may carry names the user typed, never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(systemFont(captionPixelSize));
    // The danger and warning colours are fixed; the secondary one follows the appearance.
    const bool secondary = !colour.isValid();
    auto apply = [label, colour, secondary] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondary ? Palette::secondary() : colour);
        label->setPalette(palette);
    };
    apply();
    QObject::connect(&Appearance::shared(), &Appearance::changed, label, apply);
    return label;
}

QWidget* SettingsSection::withCaption(QWidget* control, QLabel* caption)
{
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(control);
    layout->addWidget(caption);
    return row;
}

void SettingsSection::markDestructive(QAbstractButton* button)
{
    QPalette palette = button->palette();
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive })
        palette.setColor(group, QPalette::ButtonText, Palette::danger());
    button->setPalette(palette);
}

QWidget* SettingsSection::labelledRow(QWidget* label, QWidget* content)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(label, 1);
    layout->addWidget(content, 0, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

void SettingsSection::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void SettingsSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(m_card->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(path, Palette::cardSurface());
    painter.setPen(QPen(Palette::cardBorder(), 1));
    painter.drawPath(path);
}
