#pragma once

#include "features/codes/CodesViewModel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <vector>

class CodeCard;

// The scrolled content of the codes screen: the cards in as many columns of 250 to 360 as the
// width allows, with the footer under them. Only the cards in and next to the visible part of the
// scroll area are built, and only those in it tick; a card that scrolls away is kept hidden for the
// next one that scrolls in, so scrolling builds no widgets. The card surfaces and their shadows are
// drawn here, beneath the cards.
class CodesGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 250;
    static constexpr int maximumColumnWidth = 360;
    static constexpr int spacing = 14;
    static constexpr int margin = 20;

    struct Columns
    {
        int count;
        int width;
        bool operator==(const Columns&) const = default;
    };

    // The columns that fit in `width` between the margins; with wide columns the grid is centred.
    static Columns columns(int width);

    explicit CodesGrid(QWidget* parent = nullptr);

    void setCards(std::vector<CodesViewModel::Card> cards);
    const std::vector<CodesViewModel::Card>& cards() const { return m_cards; }
    void setSelectedID(const std::optional<QUuid>& id);
    void setCopiedID(const std::optional<QUuid>& id);
    // Shown below the cards while there are any; the grid owns it from then on.
    void setFooter(QWidget* footer);

    // Fits the grid to the width of the scroll area's viewport and builds the cards it shows.
    void fitTo(const QSize& viewport);
    int heightForWidth(int width) const override;

    // Where the card at `index` goes, in the grid's coordinates.
    QRect cardRect(int index) const;
    // The card built for `id`; null when that card is not built now.
    CodeCard* cardWidget(const QUuid& id) const;
    QList<CodeCard*> builtCards() const;

signals:
    void copyRequested(const QUuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The cards' part of the height for `width`, from the top edge to the end of the bottom margin.
    int cardsHeight(int width) const;
    // The first and last index of the cards that meet `area`; empty when none do.
    std::optional<std::pair<int, int>> indexesIn(const QRect& area) const;
    // The part of the grid the viewport shows; the whole grid outside a scroll area.
    QRect visibleArea() const;
    void layoutFooter();
    void syncBuiltCards();

    std::vector<CodesViewModel::Card> m_cards;
    std::optional<QUuid> m_selectedID;
    std::optional<QUuid> m_copiedID;
    int m_cardHeight;
    QHash<QUuid, CodeCard*> m_built;
    // Built cards out of use, hidden.
    std::vector<CodeCard*> m_spare;
    QPointer<QWidget> m_footer;
};
