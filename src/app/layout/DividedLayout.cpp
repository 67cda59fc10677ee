#include "app/layout/DividedLayout.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

DividedLayout::DividedLayout(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void DividedLayout::addRow(QWidget* row)
{
    if (!m_rows.isEmpty()) {
        // An empty strip that keeps the line's place in the layout; this widget paints the line.
        auto* divider = new QWidget(this);
        divider->setFixedHeight(dividerThickness);
        divider->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_layout->addWidget(divider);
        m_dividers.append(divider);
    }
    m_layout->addWidget(row);
    m_rows.append(row);
    // Rows come and go with the state of the record they show; their dividers follow.
    row->installEventFilter(this);
    syncDividers();
}

QList<QWidget*> DividedLayout::rows() const
{
    QList<QWidget*> rows;
    for (const QPointer<QWidget>& row : m_rows) {
        if (row)
            rows.append(row);
    }
    return rows;
}

QList<QRect> DividedLayout::dividerRects() const
{
    QList<QRect> rects;
    for (const QWidget* divider : m_dividers) {
        if (divider->isHidden())
            continue;
        const QRect line(dividerInset, divider->y(), std::max(0, width() - dividerInset), dividerThickness);
        rects.append(QStyle::visualRect(layoutDirection(), rect(), line));
    }
    return rects;
}

bool DividedLayout::eventFilter(QObject* watched, QEvent* event)
{
    // Sent whenever a row is shown or hidden, also while this widget is not on screen.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        syncDividers();
    return QWidget::eventFilter(watched, event);
}

void DividedLayout::syncDividers()
{
    // A row is absent when hidden on purpose; the rows of a widget not yet shown are not hidden.
    bool anyAbove = !m_rows.isEmpty() && m_rows.constFirst() && !m_rows.constFirst()->isHidden();
    for (qsizetype i = 1; i < m_rows.size(); ++i) {
        const bool present = m_rows[i] && !m_rows[i]->isHidden();
        m_dividers[i - 1]->setVisible(present && anyAbove);
        anyAbove = anyAbove || present;
    }
    update();
}

void DividedLayout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = Palette::primary(Palette::current(), 0.1);
    for (const QRect& line : dividerRects())
        painter.fillRect(line, colour);
}
