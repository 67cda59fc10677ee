/*
 * Puts the list and the detail into a horizontal splitter, each wrapped in a frame that carries
 * the width limits. The splitter sizes the frames, and the contents fill them.
 */
#include "app/layout/VaultSplitLayout.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"

#include <QVBoxLayout>

namespace {

QWidget* splitColumn(QWidget* content, int minimumWidth, int maximumWidth, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    frame->setMinimumWidth(minimumWidth);
    frame->setMaximumWidth(maximumWidth);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return frame;
}

} // namespace

VaultSplitLayout::VaultSplitLayout(QWidget* list, QWidget* detail, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_list(list)
    , m_detail(detail)
{
    // Otherwise a drag past a column's minimum width would fold it away entirely.
    setChildrenCollapsible(false);
    // A hairline; Qt widens the handle's grab area itself.
    setHandleWidth(1);
    addWidget(splitColumn(list, listMinimumWidth, listMaximumWidth, this));
    addWidget(splitColumn(detail, detailMinimumWidth, QWIDGETSIZE_MAX, this));
    // With these factors a resize goes to the detail: from 1000 to 1200 px with a list of 300 px,
    // the detail grows from 699 to 899 px beside the 1 px handle.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    // The detail takes whatever the window has beyond the list's starting width.
    setSizes({ listIdealWidth, QWIDGETSIZE_MAX / 2 });
    connect(&Appearance::shared(), &Appearance::changed, this, &VaultSplitLayout::applyColours);
    applyColours();
}

void VaultSplitLayout::applyColours()
{
    setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; }")
                      .arg(Palette::primary(Palette::current(), 0.1).name(QColor::HexArgb)));
}
