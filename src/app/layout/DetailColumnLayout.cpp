#include "app/layout/DetailColumnLayout.h"

#include <QWidget>
#include <algorithm>

DetailColumnLayout::DetailColumnLayout(QWidget* parent, int maximumWidth)
    : QLayout(parent)
    , m_maximumWidth(maximumWidth)
{
}

DetailColumnLayout::~DetailColumnLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void DetailColumnLayout::addPart(QWidget* widget, const QMargins& bleed, Qt::Alignment alignment)
{
    addChildWidget(widget);
    auto* item = new QWidgetItem(widget);
    item->setAlignment(alignment);
    m_parts.append(Part { item, bleed });
    invalidate();
}

void DetailColumnLayout::addItem(QLayoutItem* item)
{
    m_parts.append(Part { item, {} });
}

int DetailColumnLayout::count() const
{
    return int(m_parts.size());
}

QLayoutItem* DetailColumnLayout::itemAt(int index) const
{
    return index >= 0 && index < m_parts.size() ? m_parts[index].item : nullptr;
}

QLayoutItem* DetailColumnLayout::takeAt(int index)
{
    if (index < 0 || index >= m_parts.size())
        return nullptr;
    return m_parts.takeAt(index).item;
}

int DetailColumnLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize DetailColumnLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    int width = 0;
    for (const Part& part : m_parts) {
        if (!part.item->isEmpty())
            width = std::max(width, part.item->minimumSize().width() - part.bleed.left() - part.bleed.right());
    }
    return { std::min(width + margins.left() + margins.right(), m_maximumWidth), 0 };
}

QSize DetailColumnLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    int width = 0;
    for (const Part& part : m_parts) {
        if (!part.item->isEmpty())
            width = std::max(width, part.item->sizeHint().width() - part.bleed.left() - part.bleed.right());
    }
    width = std::clamp(width + margins.left() + margins.right(), minimumSize().width(), m_maximumWidth);
    return { width, heightForWidth(width) };
}

void DetailColumnLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int DetailColumnLayout::arrange(const QRect& rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const int columnWidth = std::max(0, std::min(rect.width(), m_maximumWidth) - margins.left() - margins.right());
    const int left = rect.left() + margins.left();
    int y = rect.top() + margins.top();
    int extent = y;
    bool first = true;
    for (const Part& part : m_parts) {
        QLayoutItem* item = part.item;
        if (item->isEmpty())
            continue;
        if (!first)
            y += spacing();
        first = false;
        const QMargins& bleed = part.bleed;
        int width = columnWidth + bleed.left() + bleed.right();
        if (item->alignment() & Qt::AlignHorizontal_Mask)
            width = std::min(width, item->sizeHint().width());
        width = std::clamp(width, item->minimumSize().width(),
                           std::max(item->minimumSize().width(), item->maximumSize().width()));
        const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        const QRect geometry(left - bleed.left(), y - bleed.top(), width, height);
        if (apply)
            item->setGeometry(geometry);
        y = geometry.bottom() + 1 - bleed.bottom();
        extent = std::max(extent, geometry.bottom() + 1);
    }
    return std::max(y + margins.bottom(), extent) - rect.top();
}
