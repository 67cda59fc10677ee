#pragma once

#include "features/codes/CodesViewModel.h"

#include <QVariantAnimation>
#include <QWidget>

class CountdownRing;
class QPainter;
class ServiceIconView;
class TOTPCodeText;
class TOTPLiveCode;

// One card of the codes screen: the service's logo and name, the account name, the live code and
// its countdown ring, and "Copied" after a copy. Its live code refreshes the code and ring once a
// second while the card is on screen and in view; only they repaint. The surface beneath it is drawn by the
// grid, which has room for the shadow. A click asks for a copy.
class CodeCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int padding = 16;
    static constexpr qreal cornerRadius = 16;
    static constexpr int iconSize = 28;
    static constexpr int codeSize = 30;
    static constexpr int ringSize = 30;

    // Every card has this height, whatever its texts.
    static int preferredHeight();

    explicit CodeCard(CodesViewModel::Card card, QWidget* parent = nullptr);

    const CodesViewModel::Card& card() const { return m_card; }
    // A new account gets a new ticker; the same account keeps it.
    void setCard(CodesViewModel::Card card);

    // Whether the grid's visible part shows the card; a card out of view neither ticks nor animates.
    bool isInView() const { return m_inView; }
    void setInView(bool inView);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isCopied() const { return m_copied; }
    void setCopied(bool copied);
    bool isHovering() const { return m_hovering; }

    // The border's opacity as drawn now, and where it is heading.
    qreal borderOpacity() const { return m_borderOpacity; }
    qreal targetBorderOpacity() const;
    // 1 while "Copied" shows fully, 0 while the copy symbol does.
    qreal copiedProgress() const { return m_copiedProgress; }

    TOTPLiveCode* liveCode() const { return m_live; }
    TOTPCodeText* codeText() const { return m_codeText; }
    CountdownRing* ring() const { return m_ring; }
    ServiceIconView* icon() const { return m_icon; }

signals:
    void copyRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startTicker();
    void showTick(const QString& code, int remaining);
    void layoutChildren();
    void animateBorder(int milliseconds);
    QRectF copiedBadgeRect() const;
    void paintTexts(QPainter& painter, qreal badgeLeft) const;

    CodesViewModel::Card m_card;
    ServiceIconView* m_icon;
    TOTPCodeText* m_codeText;
    CountdownRing* m_ring;
    TOTPLiveCode* m_live = nullptr;
    bool m_inView = true;
    bool m_selected = false;
    bool m_copied = false;
    bool m_hovering = false;
    bool m_pressed = false;
    qreal m_borderOpacity = 0;
    qreal m_copiedProgress = 0;
    QVariantAnimation m_borderFade;
    QVariantAnimation m_copiedFade;
};
