/*
 * Lays cards out in a centred grid and keeps shown widgets only for the rows near the visible
 * strip. The row and column arithmetic is shared by painting and by widget placement, so a card
 * and the surface drawn under it agree. A new card list, a move or a resize ends in
 * syncBuiltCards(), which compares the wanted index range with m_built and trades widgets with
 * m_spare. The selected and copied states are held by id, so they last while their card has no
 * widget.
 */
#include "features/codes/CodesGrid.h"

#include "app/kit/Appearance.h"
#include "app/kit/GlassSurface.h"
#include "features/codes/CodeCard.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

CodesGrid::Columns CodesGrid::columns(int width)
{
    const int available = width - 2 * margin;
    // n columns need n * 250 + (n - 1) * 14, so one extra spacing on the available width makes the
    // division exact. A width of 1000 leaves 960, and 974 / 264 gives 3 columns of (960 - 28) / 3
    // = 310. The floor of 1 keeps later divisions by the count defined.
    const int count = std::max(1, (available + spacing) / (minimumColumnWidth + spacing));
    const int columnWidth = (available - (count - 1) * spacing) / count;
    // The upper limit shows with one column: a width of 553 leaves 513, one short of two columns,
    // and the card stops at 360.
    return { count, std::clamp(columnWidth, minimumColumnWidth, maximumColumnWidth) };
}

CodesGrid::CodesGrid(QWidget* parent)
    : QWidget(parent)
    , m_cardHeight(CodeCard::preferredHeight())
{
    setObjectName(QStringLiteral("codesGrid"));
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void CodesGrid::setCards(std::vector<CodesViewModel::Card> cards)
{
    m_cards = std::move(cards);
    // The height depends on m_cards, so the list is replaced first. Qt sends a resize event only
    // when the size changes, and a list of equal length may hold other cards, so the footer and
    // the cards are also updated explicitly.
    resize(width(), heightForWidth(width()));
    layoutFooter();
    syncBuiltCards();
    update();
}

void CodesGrid::setSelectedID(const std::optional<QUuid>& id)
{
    if (m_selectedID == id)
        return;
    // Only a built card has a widget to tell; any other takes its state from syncBuiltCards() once
    // it is built. The old id is looked up before it is overwritten.
    if (CodeCard* old = m_selectedID ? cardWidget(*m_selectedID) : nullptr)
        old->setSelected(false);
    m_selectedID = id;
    if (CodeCard* card = id ? cardWidget(*id) : nullptr)
        card->setSelected(true);
}

void CodesGrid::setCopiedID(const std::optional<QUuid>& id)
{
    if (m_copiedID == id)
        return;
    if (CodeCard* old = m_copiedID ? cardWidget(*m_copiedID) : nullptr)
        old->setCopied(false);
    m_copiedID = id;
    if (CodeCard* card = id ? cardWidget(*id) : nullptr)
        card->setCopied(true);
}

void CodesGrid::setFooter(QWidget* footer)
{
    delete m_footer;
    m_footer = footer;
    // setParent() hides the widget, so layoutFooter() has to run afterwards to show it.
    if (m_footer)
        m_footer->setParent(this);
    resize(width(), heightForWidth(width()));
    layoutFooter();
}

void CodesGrid::fitTo(const QSize& viewport)
{
    // One minimum column with its margins, 250 + 40 = 290, is the least width; a narrower viewport
    // scrolls sideways.
    const int width = std::max(viewport.width(), minimumColumnWidth + 2 * margin);
    resize(width, heightForWidth(width));
    // The viewport may have grown taller without the grid changing size.
    syncBuiltCards();
}

int CodesGrid::cardsHeight(int width) const
{
    const int count = static_cast<int>(m_cards.size());
    // Rounded up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows. No cards give 0 rows, and the
    // height is the two margins alone.
    const int rows = (count + columns(width).count - 1) / columns(width).count;
    return 2 * margin + rows * m_cardHeight + std::max(0, rows - 1) * spacing;
}

int CodesGrid::heightForWidth(int width) const
{
    int height = cardsHeight(width);
    // cardsHeight() already ends with a margin, which separates the footer from the cards; the
    // margin added here goes below the footer.
    if (m_footer && !m_cards.empty())
        height += m_footer->heightForWidth(width - 2 * margin) + margin;
    return height;
}

QRect CodesGrid::cardRect(int index) const
{
    const Columns grid = columns(width());
    const int available = width() - 2 * margin;
    const int used = grid.count * grid.width + (grid.count - 1) * spacing;
    // Shares out what capped columns leave over: at a width of 553 a single card of 360 starts at
    // 20 + 153 / 2 = 96.
    const int left = margin + std::max(0, (available - used) / 2);
    const int row = index / grid.count;
    const int column = index % grid.count;
    return { left + column * (grid.width + spacing), margin + row * (m_cardHeight + spacing), grid.width,
             m_cardHeight };
}

std::optional<std::pair<int, int>> CodesGrid::indexesIn(const QRect& area) const
{
    const int count = static_cast<int>(m_cards.size());
    if (count == 0 || area.isEmpty())
        return std::nullopt;
    const int perRow = columns(width()).count;
    const int rows = (count + perRow - 1) / perRow;
    const int pitch = m_cardHeight + spacing;
    // A gap counts with the row above it and horizontal position is ignored, so callers that need
    // an exact answer test the card's own rectangle as well.
    const int firstRow = std::max(0, (area.top() - margin) / pitch);
    const int lastRow = std::min(rows - 1, std::max(0, area.bottom() - margin) / pitch);
    if (area.bottom() < margin || firstRow > lastRow)
        return std::nullopt;
    // Both ends are inclusive, and the last row may be short: 7 cards in 3 columns with lastRow 2
    // end at min(6, 8) = 6.
    return std::pair { firstRow * perRow, std::min(count - 1, (lastRow + 1) * perRow - 1) };
}

QRect CodesGrid::visibleArea() const
{
    if (!parentWidget())
        return rect();
    // Scrolling gives the grid a negative position: at y = -300 the viewport's top edge lies at
    // 300 in grid coordinates.
    return QRect(-pos(), parentWidget()->size()) & rect();
}

CodeCard* CodesGrid::cardWidget(const QUuid& id) const
{
    return m_built.value(id, nullptr);
}

QList<CodeCard*> CodesGrid::builtCards() const
{
    return m_built.values();
}

void CodesGrid::layoutFooter()
{
    if (!m_footer)
        return;
    m_footer->setVisible(!m_cards.empty());
    const int footerWidth = width() - 2 * margin;
    m_footer->setGeometry(margin, cardsHeight(width()), footerWidth, m_footer->heightForWidth(footerWidth));
}

void CodesGrid::syncBuiltCards()
{
    // One row beyond each edge, so that a card is ready before it scrolls into view.
    const int pitch = m_cardHeight + spacing;
    const QRect visible = visibleArea();
    const std::optional<std::pair<int, int>> wanted = indexesIn(visible.adjusted(0, -pitch, 0, pitch));

    QHash<QUuid, CodeCard*> kept;
    std::vector<int> unbuilt;
    if (wanted) {
        for (int index = wanted->first; index <= wanted->second; ++index) {
            const CodesViewModel::Card& card = m_cards[static_cast<size_t>(index)];
            // take() removes the widget from m_built, so whatever is left there after the loop
            // belongs to cards no longer wanted.
            if (CodeCard* widget = m_built.take(card.id)) {
                widget->setCard(card);
                kept.insert(card.id, widget);
            } else {
                unbuilt.push_back(index);
            }
        }
    }
    // Hidden first, so that a card taken up again below picks up its new state without animating.
    for (CodeCard* gone : std::as_const(m_built)) {
        gone->hide();
        m_spare.push_back(gone);
    }
    m_built.clear();
    for (int index : unbuilt) {
        const CodesViewModel::Card& card = m_cards[static_cast<size_t>(index)];
        CodeCard* widget = nullptr;
        if (!m_spare.empty()) {
            widget = m_spare.back();
            m_spare.pop_back();
            widget->setCard(card);
        } else {
            widget = new CodeCard(card, this);
            // Connected once, when the widget is made. The id is read when the signal arrives,
            // because the widget may stand for another card by then.
            connect(widget, &CodeCard::copyRequested, this, [this, widget] { emit copyRequested(widget->card().id); });
        }
        kept.insert(card.id, widget);
    }
    // Kept cards are placed again too, since a new width or list can move them. Each wanted id is
    // in `kept` by now, from one of the two loops above.
    for (int index = wanted ? wanted->first : 0; wanted && index <= wanted->second; ++index) {
        const CodesViewModel::Card& card = m_cards[static_cast<size_t>(index)];
        CodeCard* widget = kept.value(card.id);
        // Before it is shown, a card new to its place takes its state without animating.
        widget->setSelected(m_selectedID == card.id);
        widget->setCopied(m_copiedID == card.id);
        const QRect place = cardRect(index);
        widget->setGeometry(place);
        // `visible` lacks the extra rows, so cards built ahead are placed but not marked as in
        // view.
        widget->setInView(place.intersects(visible));
        widget->show();
    }
    m_built = std::move(kept);
}

void CodesGrid::paintEvent(QPaintEvent* event)
{
    // The surfaces of every card near the repainted area, built or not, shadows included.
    const QMargins shadow = GlassSurface::shadowMargins();
    // The margins are swapped on purpose: a card whose shadow reaches the area with its right side
    // lies to the left of it, so the search widens leftwards by the right margin.
    const std::optional<std::pair<int, int>> shown
        = indexesIn(event->rect().adjusted(-shadow.right(), -shadow.bottom(), shadow.left(), shadow.top()));
    if (!shown)
        return;
    const Appearance& appearance = Appearance::shared();
    QPainter painter(this);
    for (int index = shown->first; index <= shown->second; ++index) {
        const QRect card = cardRect(index);
        // Clipped to this card's part of what is repainted: a tick repaints small scattered parts,
        // and a surface drawn under the bounds of them all would cost as much as a whole frame.
        const QRect part = (event->region() & card.marginsAdded(shadow)).boundingRect();
        if (part.isEmpty())
            continue;
        painter.setClipRect(part);
        GlassSurface::paint(painter, card, CodeCard::cornerRadius, appearance.colorScheme(),
                            appearance.reduceTransparency());
    }
}

void CodesGrid::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Scrolling moves the grid without resizing it, so this is where cards are exchanged during a
    // scroll.
    syncBuiltCards();
}

void CodesGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutFooter();
    syncBuiltCards();
}
