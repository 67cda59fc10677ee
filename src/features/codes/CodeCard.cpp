/*
 * Shows one account's code on a card and asks for a copy when clicked. The logo, code text and
 * ring are child widgets; the card itself paints the name, account, copy badge and border. A
 * ticker feeds showTick, which passes the code and the remaining time on to the children. Two
 * separate fades write m_borderOpacity and m_copiedProgress, and paintEvent draws whatever values
 * they hold, so a change may fade or jump with the same painting code. Layout, painting and
 * preferredHeight share row heights that are worked out once.
 */
#include "features/codes/CodeCard.h"

#include "app/codes/CountdownRing.h"
#include "app/codes/TOTPCodeText.h"
#include "app/codes/TOTPLiveCode.h"
#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/ServiceIconView.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "common/Clock.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr int headerSpacing = 10;
constexpr int rowSpacing = 14;
constexpr int badgeGap = 8;
constexpr qreal borderWidth = 1.5;
const QString copiedSymbol = QStringLiteral("checkmark");
const QString copySymbol = QStringLiteral("doc.on.doc");

QFont nameFont()
{
    return systemFont(13, QFont::DemiBold);
}

QFont accountFont()
{
    return systemFont(11);
}

QFont badgeFont()
{
    return systemFont(10, QFont::DemiBold);
}

QString copiedText()
{
    return CodeCard::tr("Copied");
}

// The fonts are fixed, and so are the card's rows: worked out once.
int headerHeight()
{
    static const int height
        = std::max(CodeCard::iconSize, QFontMetrics(nameFont()).height() + 1 + QFontMetrics(accountFont()).height());
    return height;
}

int codeRowHeight()
{
    // A throwaway code widget is built just to be measured, so the first call needs a running
    // QApplication. The ring keeps the row at 30 or more.
    static const int height = std::max(TOTPCodeText(CodeCard::codeSize).sizeHint().height(), CodeCard::ringSize);
    return height;
}

int codeRowTop()
{
    return CodeCard::padding + headerHeight() + rowSpacing;
}

// The widths 7, 3 and 7 are the left margin, the gap between symbol and text, and the right
// margin. paintEvent repeats the first two as offsets when it draws, so both places must change
// together.
QSizeF copiedBadgeSize()
{
    const QFontMetricsF text(badgeFont());
    const QFontMetricsF symbol(Symbols::font(10));
    const qreal width
        = 7 + symbol.horizontalAdvance(Symbols::glyph(copiedSymbol)) + 3 + text.horizontalAdvance(copiedText()) + 7;
    return { width, 3 + std::max(text.height(), symbol.height()) + 3 };
}

} // namespace

// With the smallest possible rows, 28 for the header and 30 for the code, this gives 16 + 28 + 14
// + 30 + 16 = 104.
int CodeCard::preferredHeight()
{
    return padding + headerHeight() + rowSpacing + codeRowHeight() + padding;
}

CodeCard::CodeCard(CodesViewModel::Card card, QWidget* parent)
    : QWidget(parent)
    , m_card(std::move(card))
    , m_icon(new ServiceIconView(m_card.rawService, iconSize, this))
    , m_codeText(new TOTPCodeText(codeSize, this))
    , m_ring(new CountdownRing(ringSize, this))
{
    setObjectName(QStringLiteral("codeCard"));
    setAccessibleName(m_card.service);
    setAccessibleDescription(tr("Copies the code"));
    // The children let the mouse through, so a press on the logo, code or ring reaches the card
    // and counts as a click on it.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_codeText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_borderFade.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_borderFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_borderOpacity = value.toReal();
        update();
    });
    m_copiedFade.setDuration(200);
    m_copiedFade.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_copiedFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_copiedProgress = value.toReal();
        // The badge's area also covers the copy symbol: both end at the right padding, and the
        // badge's fixed spacing of 17 alone exceeds the symbol's 16. The extra pixel takes in
        // antialiased edges.
        update(copiedBadgeRect().toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));

    setFixedHeight(preferredHeight());
    startTicker();
}

// Replaces the ticker, which is made for one account. Deleting the old one also ends its
// connection, so it can no longer show a code of the former account; a pointer taken from
// liveCode() earlier is invalid afterwards.
void CodeCard::startTicker()
{
    delete m_live;
    // Hosted by the card, so it ticks only while the card is on screen.
    m_live = new TOTPLiveCode(m_card.account, this);
    m_live->setInView(m_inView);
    connect(m_live, &TOTPLiveCode::ticked, this, &CodeCard::showTick);
    if (!m_live->isTicking()) {
        // Something to show the moment the card appears, before its first tick arrives.
        const TOTPLiveCode::Tick now = TOTPLiveCode::at(m_card.account, Clock::now());
        showTick(now.code, now.remaining);
    }
}

void CodeCard::setCard(CodesViewModel::Card card)
{
    if (card == m_card)
        return;
    // Compared before the move, while the old card is still there. m_card is replaced before
    // startTicker runs, since that reads the account from it.
    const bool newAccount = !(card.account == m_card.account);
    const bool newService = card.rawService != m_card.rawService;
    m_card = std::move(card);
    setAccessibleName(m_card.service);
    if (newService)
        m_icon->setService(m_card.rawService);
    if (newAccount)
        startTicker();
    update();
}

void CodeCard::setInView(bool inView)
{
    if (m_inView == inView)
        return;
    m_inView = inView;
    m_live->setInView(inView);
}

void CodeCard::showTick(const QString& code, int remaining)
{
    m_codeText->setCode(code, CountdownRing::isExpiring(remaining));
    m_ring->setRemaining(remaining, m_card.account.period);
    // The code's width changes only with its number of digits.
    if (m_codeText->width() != m_codeText->sizeHint().width())
        layoutChildren();
}

void CodeCard::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    animateBorder(200);
}

void CodeCard::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    m_copiedFade.stop();
    // A card not yet on screen takes its state at once.
    if (!isVisible() || Appearance::shared().reduceMotion()) {
        m_copiedProgress = copied ? 1 : 0;
        update();
        return;
    }
    // Starts from the value now on screen, so a change halfway through a fade, say at 0.4, turns
    // back from 0.4 without a jump.
    m_copiedFade.setStartValue(m_copiedProgress);
    m_copiedFade.setEndValue(copied ? 1.0 : 0.0);
    m_copiedFade.start();
}

// Selection outranks hovering, so moving the pointer over a selected card leaves the target at
// 0.8.
qreal CodeCard::targetBorderOpacity() const
{
    if (m_selected)
        return 0.8;
    return m_hovering ? 0.35 : 0.0;
}

void CodeCard::animateBorder(int milliseconds)
{
    m_borderFade.stop();
    const qreal target = targetBorderOpacity();
    // qFuzzyCompare is of no use when a value is 0, which is the usual state here, so both sides
    // are raised by 1.
    if (!isVisible() || Appearance::shared().reduceMotion() || qFuzzyCompare(1 + m_borderOpacity, 1 + target)) {
        m_borderOpacity = target;
        update();
        return;
    }
    m_borderFade.setDuration(milliseconds);
    m_borderFade.setStartValue(m_borderOpacity);
    m_borderFade.setEndValue(target);
    m_borderFade.start();
}

QRectF CodeCard::copiedBadgeRect() const
{
    const QSizeF size = copiedBadgeSize();
    const qreal top = padding + (headerHeight() - size.height()) / 2;
    return { width() - padding - size.width(), top, size.width(), size.height() };
}

// Runs on a resize and when the code's width changes. The icon and code hang on the left padding
// and the ring on the right, each centred in its row.
void CodeCard::layoutChildren()
{
    const int header = headerHeight();
    m_icon->setGeometry(padding, padding + (header - iconSize) / 2, iconSize, iconSize);
    const int rowTop = codeRowTop();
    const int rowHeight = codeRowHeight();
    const QSize code = m_codeText->sizeHint();
    m_codeText->setGeometry(padding, rowTop + (rowHeight - code.height()) / 2, code.width(), code.height());
    m_ring->move(width() - padding - ringSize, rowTop + (rowHeight - ringSize) / 2);
}

void CodeCard::resizeEvent(QResizeEvent* event)
{
    layoutChildren();
    QWidget::resizeEvent(event);
}

void CodeCard::paintEvent(QPaintEvent* event)
{
    // The code and the ring repaint every tick; the header stays as it is then.
    const bool header = event->rect().top() < padding + headerHeight();
    // The code row starts 14 below the header, so the area dirtied by a tick begins past this
    // limit. With no border showing there is then nothing to paint.
    if (!header && m_borderOpacity <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = Palette::current();
    const QColor accent = Palette::interfaceAccent(scheme);

    // The badge and the copy symbol trade places: one grows and fades in as the other fades out.
    const QRectF badge = header ? copiedBadgeRect() : QRectF();
    if (header && m_copiedProgress < 1) {
        const QRectF symbol(width() - padding - 16, badge.top(), 16, badge.height());
        painter.setOpacity(1 - m_copiedProgress);
        Symbols::draw(painter, symbol, copySymbol, 12, Palette::secondary(scheme));
        painter.setOpacity(1);
    }
    if (header && m_copiedProgress > 0) {
        painter.save();
        painter.setOpacity(m_copiedProgress);
        // The origin moves to the badge's centre before scaling, so the badge grows outward from
        // its middle. At a progress of 0.5 it is half size and half opaque.
        painter.translate(badge.center());
        painter.scale(m_copiedProgress, m_copiedProgress);
        const QRectF local(-badge.width() / 2, -badge.height() / 2, badge.width(), badge.height());
        QPainterPath capsule;
        capsule.addRoundedRect(local, local.height() / 2, local.height() / 2);
        painter.fillPath(capsule, Palette::withOpacity(accent, 0.15));
        const QFontMetricsF symbolMetrics(Symbols::font(10));
        const qreal symbolWidth = symbolMetrics.horizontalAdvance(Symbols::glyph(copiedSymbol));
        Symbols::draw(painter, QRectF(local.left() + 7, local.top(), symbolWidth, local.height()), copiedSymbol, 10,
                      accent);
        painter.setFont(badgeFont());
        painter.setPen(accent);
        painter.drawText(QRectF(local.left() + 7 + symbolWidth + 3, local.top(), local.width(), local.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, copiedText());
        painter.restore();
    }

    // Name and account, one line each, between the logo and whatever sits at the right.
    if (header)
        paintTexts(painter, badge.left());

    if (m_borderOpacity > 0) {
        // Inside the edge, so that the grid's spacing never cuts it.
        const qreal inset = borderWidth / 2;
        QPainterPath outline;
        // A pen stroke straddles its path: moving in by 0.75, half of 1.5, puts the line's outer
        // side on the card's edge. The radius shrinks by as much, to 15.25, which keeps the curve
        // parallel to the corner.
        outline.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius - inset,
                               cornerRadius - inset);
        painter.setPen(QPen(Palette::withOpacity(accent, m_borderOpacity), borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
}

void CodeCard::paintTexts(QPainter& painter, qreal badgeLeft) const
{
    const qreal textLeft = padding + iconSize + headerSpacing;
    // The limit follows m_copied at once, not the fade. On a card 300 wide that is not copied,
    // texts run from 16 + 28 + 10 = 54 to 300 - 16 - 16 - 8 = 260, which leaves 206.
    const qreal rightEdge = (m_copied ? badgeLeft : width() - padding - 16) - badgeGap;
    // On a very narrow card the right edge falls left of the texts' start, so the width is held at
    // 0.
    const int textWidth = std::max(0, int(rightEdge - textLeft));
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics accountMetrics(accountFont());
    const int header = headerHeight();
    const int textsHeight = nameMetrics.height() + 1 + accountMetrics.height();
    const qreal top = padding + (header - textsHeight) / 2.0;
    painter.setFont(nameFont());
    painter.setPen(Palette::primary());
    painter.drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_card.service, Qt::ElideRight, textWidth));
    painter.setFont(accountFont());
    painter.setPen(Palette::secondary());
    painter.drawText(QRectF(textLeft, top + nameMetrics.height() + 1, textWidth, accountMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     accountMetrics.elidedText(m_card.account.account, Qt::ElideRight, textWidth));
}

void CodeCard::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    animateBorder(120);
    QWidget::enterEvent(event);
}

void CodeCard::leaveEvent(QEvent* event)
{
    m_hovering = false;
    animateBorder(120);
    QWidget::leaveEvent(event);
}

// Each press overwrites m_pressed, so pressing another button while the left one is down cancels
// the click.
void CodeCard::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void CodeCard::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the card is no click, so the user can drag off it to change their mind.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit copyRequested();
}
