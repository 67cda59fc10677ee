/*
 * Runs one send to the phone, from dragging the card to showing the result. Mouse events become a
 * translation; dragChanged and dragEnded turn it into an edge position with dragPosition and
 * report it to the link session; release starts the transfer, whose outcome arrives in finishSend.
 * m_state gates this path: the card can be dragged only while ready, and setState rewrites the
 * texts and buttons for each later stage. m_shownOffset is where the card is drawn now and
 * m_offset where it belongs, while m_hasBegun remembers that the session has an open drag that
 * still needs its end.
 */
#include "features/link/send/SendToPhoneView.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/kit/ToastCenter.h"
#include "features/link/card/LinkDragCard.h"
#include "services/link/LinkErrorMessage.h"
#include "services/link/LinkService.h"
#include "services/link/proximity/ProximityMonitor.h"
#include "services/link/session/LinkSession.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QFuture>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <array>
#include <cmath>

namespace SendToPhoneViewParts {

// A position that is not a number (a view of no size) would fail to encode: it reads as 0.
double clamped(double value)
{
    // The test for NaN comes first because std::clamp compares, and comparisons with NaN are
    // false, so it would hand the NaN back.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

// Draws the card above the rest of the view, centred where the view says and at its scale.
class CardLayer : public QWidget
{
public:
    // Keeps a reference to the card, not a copy, so it draws the card's present content and size
    // each time it paints.
    CardLayer(const LinkDragCard& card, QWidget* parent)
        : QWidget(parent)
        , m_card(card)
    {
        // The layer covers the whole view; without this it would swallow the presses that start a
        // drag and the clicks on the buttons beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void place(QPointF centre, qreal scale)
    {
        m_centre = centre;
        m_scale = scale;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The origin moves to the card's centre before scaling, and the card is drawn around that
        // origin, so a change of scale leaves the centre in place.
        painter.translate(m_centre);
        painter.scale(m_scale, m_scale);
        const QSizeF size = m_card.cardSize();
        m_card.paintCard(painter, QRectF(QPointF(-size.width() / 2, -size.height() / 2), size));
    }

private:
    const LinkDragCard& m_card;
    QPointF m_centre;
    qreal m_scale = 1;
};

} // namespace SendToPhoneViewParts

// Builds the widgets first and observes the link last: updateTexts ends in layOut, which uses the
// message box, the Cancel button, the card and its layer, so all of them must exist by then.
SendToPhoneView::SendToPhoneView(PhoneDragRequest request, LinkService& link, ToastCenter& toasts,
                                 std::function<void()> onClose, std::function<void()> onHide,
                                 std::unique_ptr<OneShotTimer> closeTimer, QWidget* parent)
    : QWidget(parent)
    , m_request(std::move(request))
    , m_link(link)
    , m_toasts(toasts)
    , m_onClose(std::move(onClose))
    , m_onHide(std::move(onHide))
    , m_closeTimer(std::move(closeTimer))
{
    setObjectName(QStringLiteral("sendToPhoneView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);

    m_messageBox = new QWidget(this);
    m_messageBox->setObjectName(QStringLiteral("sendToPhoneMessage"));
    auto* box = new QVBoxLayout(m_messageBox);
    box->setContentsMargins(28, 18, 28, 18);
    box->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* symbol = new QLabel(m_messageBox);
    symbol->setObjectName(QStringLiteral("sendToPhoneSymbol"));
    auto* progress = new QProgressBar(m_messageBox);
    progress->setObjectName(QStringLiteral("sendToPhoneProgress"));
    // An empty range makes the bar a busy indicator, as no share of the transfer is reported here.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    // A thin bar, as elsewhere: a busy bar squeezed into a square reads as a still blue box.
    progress->setFixedSize(48, 6);
    m_title = new QLabel(m_messageBox);
    m_title->setObjectName(QStringLiteral("sendToPhoneTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    titleRow->addStretch();
    titleRow->addWidget(symbol);
    titleRow->addWidget(progress, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_title);
    titleRow->addStretch();
    box->addLayout(titleRow);
    m_detail = new QLabel(m_messageBox);
    m_detail->setObjectName(QStringLiteral("sendToPhoneDetail"));
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->setFont(systemFont(14));
    box->addWidget(m_detail);
    m_close = new QPushButton(tr("Close"), m_messageBox);
    m_close->setObjectName(QStringLiteral("sendToPhoneClose"));
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    box->addWidget(m_close, 0, Qt::AlignHCenter);
    m_hide = new QPushButton(tr("Hide"), m_messageBox);
    m_hide->setObjectName(QStringLiteral("sendToPhoneHide"));
    connect(m_hide, &QPushButton::clicked, this, &SendToPhoneView::hideWhileSending);
    box->addWidget(m_hide, 0, Qt::AlignHCenter);

    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("sendToPhoneCancel"));
    m_cancel->setFont(systemFont(15));
    m_cancel->setMinimumHeight(32);
    connect(m_cancel, &QPushButton::clicked, this, &SendToPhoneView::cancel);

    m_card = new LinkDragCard(m_request.item, LinkDragCard::widthForScreen(width()), this);
    // The card widget itself stays hidden; the layer paints its content instead, which lets it be
    // scaled and moved past the view's edges.
    m_card->hide();
    m_cardSize = m_card->cardSize();
    // The card may change its size by itself or through layOut; the copy kept here feeds both the
    // edge arithmetic and cardRect, so it has to follow.
    connect(m_card, &LinkDragCard::cardSizeChanged, this, [this](QSizeF size) {
        m_cardSize = size;
        placeCard();
    });
    m_cardLayer = new SendToPhoneViewParts::CardLayer(*m_card, this);

    m_cardMotion = new QVariantAnimation(this);
    // Each animation step moves only the drawn offset; m_offset already holds the goal.
    connect(m_cardMotion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shownOffset = value.toPointF();
        placeCard();
    });

    connect(&m_link, &LinkService::connectedDeviceChanged, this, &SendToPhoneView::updateTexts);
    connect(&m_link, &LinkService::proximityChanged, this, &SendToPhoneView::observeProximity);
    observeProximity();
    updateTexts();
}

SendToPhoneView::~SendToPhoneView() = default;

// Finds the edge nearest to the card and how far the card is past it; none when the card is too
// far from all four. The translation is measured from the centre of the view, where the card
// rests.
std::optional<LinkDragPosition> SendToPhoneView::dragPosition(QPointF translation, QSizeF viewSize, QSizeF cardSize)
{
    const double W = viewSize.width();
    const double H = viewSize.height();
    const double cx = W / 2 + translation.x();
    const double cy = H / 2 + translation.y();
    const double w = std::max(1.0, cardSize.width());
    const double h = std::max(1.0, cardSize.height());

    struct Candidate
    {
        // The gap is the distance from the card's side to the edge in halves of the view: 0 when
        // touching, negative beyond. The crossed value is the share of the card outside. In a view
        // 1000 wide with a card 200 wide, a translation of −450 puts the centre at 50: the left
        // gap is (50 − 100) / 500 = −0.1 and the crossed share (100 − 50) / 200 = 0.25.
        LinkEdge edge;
        double gap;
        double crossed;
        double along;
    };
    // In the order ties are settled: left, then right, then top, then bottom.
    const std::array<Candidate, 4> candidates { {
        { LinkEdge::left, (cx - w / 2) / (W / 2), (w / 2 - cx) / w, cy / H },
        { LinkEdge::right, (W - cx - w / 2) / (W / 2), (cx + w / 2 - W) / w, cy / H },
        { LinkEdge::top, (cy - h / 2) / (H / 2), (h / 2 - cy) / h, cx / W },
        { LinkEdge::bottom, (H - cy - h / 2) / (H / 2), (cy + h / 2 - H) / h, cx / W },
    } };
    const Candidate* nearest = &candidates[0];
    for (const Candidate& candidate : candidates) {
        // The strict comparison leaves a tie with the earlier candidate.
        if (candidate.gap < nearest->gap)
            nearest = &candidate;
    }
    // A NaN gap fails this test too.
    if (!(nearest->gap < farGap))
        return std::nullopt;
    using SendToPhoneViewParts::clamped;
    // A card at or past the edge has a gap of 0 or less, so the second value is held at 1; a card
    // still inside has a negative crossed share, which is held at 0.
    return LinkDragPosition { nearest->edge, clamped(1 - nearest->gap / farGap), clamped(nearest->along),
                              clamped(nearest->crossed) };
}

QString SendToPhoneView::phoneName() const
{
    if (const std::optional<PairedDevice>& device = m_link.connectedDevice())
        return device->name;
    return tr("iPhone");
}

bool SendToPhoneView::isNear() const
{
    const std::optional<PairedDevice>& device = m_link.connectedDevice();
    return device && m_link.proximity() && m_link.proximity()->isNear(device->id);
}

// Moves the card with the pointer and, while the phone is near, reports the drag to it. The card
// follows even when there is nobody to report to, so the drag can start on the phone midway, once
// it comes near.
void SendToPhoneView::dragChanged(QPointF translation)
{
    if (m_state != State::ready)
        return;
    m_isDragging = true;
    m_offset = translation;
    // A card still springing back would otherwise go on moving against the pointer.
    m_cardMotion->stop();
    m_shownOffset = translation;
    placeCard();
    LinkSession* session = m_link.session();
    if (!isNear() || !session)
        return;
    // The session hears of the item once per drag, before its first position.
    if (!m_hasBegun) {
        m_hasBegun = true;
        session->beginDrag(m_request.item);
    }
    // With no edge close enough nothing is sent, and m_lastPosition keeps the last position that
    // was.
    if (const std::optional<LinkDragPosition> position = dragPosition(translation, size(), m_cardSize)) {
        m_lastPosition = position;
        session->moveDrag(*position, false);
    }
}

// Decides between sending and returning the card. Any ending that does not release closes the open
// drag as not dropped and springs the card back to the centre.
void SendToPhoneView::dragEnded(QPointF translation, QPointF predictedEnd)
{
    if (m_state != State::ready)
        return;
    // Cleared before the card moves again, so that placeCard draws it at its normal size.
    m_isDragging = false;
    if (isNear()) {
        // The real end is tried first, then the predicted one: a quick flick that lets go well
        // inside the view still counts if coasting would carry enough of the card over an edge.
        for (const QPointF end : { translation, predictedEnd }) {
            const std::optional<LinkDragPosition> position = dragPosition(end, size(), m_cardSize);
            if (position && position->crossed.value_or(0) >= releaseShare) {
                release(position->edge);
                return;
            }
        }
    }
    if (m_hasBegun) {
        if (LinkSession* session = m_link.session())
            session->endDrag(false);
    }
    m_hasBegun = false;
    m_offset = {};
    moveCardTo(m_offset, 350, true);
}

void SendToPhoneView::release(LinkEdge edge)
{
    LinkSession* session = m_link.session();
    if (!session) {
        placeCard();
        return;
    }
    // The phone may have come near only after the last move, in which case the drag has not been
    // announced yet.
    if (!m_hasBegun)
        session->beginDrag(m_request.item);
    // The final position lies right at the edge. Without an earlier position the card lands
    // halfway along it, at 0.5. The crossed share is kept only if it was measured against this
    // same edge; a flick may leave by another one, and then it starts from 0.
    LinkDragPosition final { edge, 1, m_lastPosition ? m_lastPosition->along : 0.5,
                             m_lastPosition && m_lastPosition->edge == edge ? m_lastPosition->crossed : 0.0 };
    // The last position has to go out before the end of the drag.
    session->moveDrag(final, true);
    session->endDrag(true);
    m_hasBegun = false;

    const double W = width();
    const double H = height();
    switch (edge) {
    case LinkEdge::left:
        // Half the view plus half the card puts the card just outside, and 20 more clears the
        // edge. With a view 1000 wide and a card 200 wide the offset is −620: the centre lies at
        // −120 and the card's right side at −20. The other axis keeps the offset it was released
        // with.
        m_offset.setX(-(W + m_cardSize.width()) / 2 - 20);
        break;
    case LinkEdge::right:
        m_offset.setX((W + m_cardSize.width()) / 2 + 20);
        break;
    case LinkEdge::top:
        m_offset.setY(-(H + m_cardSize.height()) / 2 - 20);
        break;
    case LinkEdge::bottom:
        m_offset.setY((H + m_cardSize.height()) / 2 + 20);
        break;
    }
    moveCardTo(m_offset, 300, false);
    // Set before the transfer starts, so the card can no longer be dragged and a second release
    // cannot begin.
    setState(State::sending);

    QPointer<SendToPhoneView> self(this);
    // The continuation takes the future rather than its result, so it also runs when the transfer
    // ends in an exception. Giving the view as context runs it on the view's thread, where widgets
    // may be changed.
    session->send(m_request.selection).then(this, [self](QFuture<TransferSummary> sent) {
        if (!self)
            return;
        try {
            // The future is already finished, so this does not block; it throws again the
            // exception the transfer stored, if there is one.
            sent.waitForFinished();
            self->finishSend(nullptr);
        } catch (...) {
            self->finishSend(std::current_exception());
        }
    });
}

// A null error means success. A hidden view reports by a toast and closes at once; a visible one
// shows a failure until the user closes it, and a success for closeDelay. On each path the close
// callback comes last, so nothing here uses the view after it.
void SendToPhoneView::finishSend(const std::exception_ptr& error)
{
    if (error) {
        const QString text = linkErrorMessage(error);
        setState(State::failed, text);
        if (m_hiddenWhileSending) {
            m_toasts.show(text, QStringLiteral("exclamationmark.triangle.fill"));
            if (m_onClose)
                m_onClose();
        }
        return;
    }
    setState(State::sent);
    if (m_hiddenWhileSending) {
        m_toasts.show(tr("Sent to %1").arg(phoneName()), QStringLiteral("checkmark.circle.fill"));
        if (m_onClose)
            m_onClose();
        return;
    }
    // The wait may outlast the view, for instance if its owner removes it sooner, hence the
    // guarded pointer.
    m_closeTimer->start(closeDelay, [self = QPointer<SendToPhoneView>(this)] {
        if (self && self->m_onClose)
            self->m_onClose();
    });
}

// Tells the phone that an open drag ended without a drop, then closes. Clearing the flag keeps the
// same drag from being ended twice.
void SendToPhoneView::cancel()
{
    if (m_hasBegun) {
        if (LinkSession* session = m_link.session())
            session->endDrag(false);
        m_hasBegun = false;
    }
    if (m_onClose)
        m_onClose();
}

// Escape and clicks on the backdrop come here, so neither of them interrupts a transfer or
// dismisses a failure message before it is read.
void SendToPhoneView::dismissIfReady()
{
    if (m_state == State::ready)
        cancel();
}

void SendToPhoneView::hideWhileSending()
{
    if (m_state != State::sending || m_hiddenWhileSending)
        return;
    // The transfer goes on and the view stays in use: finishSend reads this flag to choose a toast
    // over the panel.
    m_hiddenWhileSending = true;
    if (m_onHide)
        m_onHide();
}

void SendToPhoneView::setState(State state, const QString& failure)
{
    // The failure text is part of the comparison, so a second failure with other words still
    // updates the view.
    if (m_state == state && m_failureText == failure)
        return;
    m_state = state;
    m_failureText = failure;
    // The view is brought up to date before the signal, so listeners find texts and buttons that
    // match the new state.
    updateTexts();
    emit stateChanged();
}

// Follows the link's current monitor. The link can replace it, so the old one is disconnected
// first; otherwise it would go on updating the texts, and a repeated call with the same monitor
// would connect it twice.
void SendToPhoneView::observeProximity()
{
    if (m_proximity)
        disconnect(m_proximity, nullptr, this, nullptr);
    m_proximity = m_link.proximity();
    if (ProximityMonitor* monitor = m_link.proximity())
        connect(monitor, &ProximityMonitor::nearChanged, this, &SendToPhoneView::updateTexts);
    updateTexts();
}

// Rewrites the message and the buttons from m_state, the phone's name and its nearness. It can be
// called at any time after construction, since it starts from defaults and keeps nothing of the
// previous state.
void SendToPhoneView::updateTexts()
{
    // Found by the object names the constructor gives them; a name changed there must change here
    // as well.
    auto* symbol = m_messageBox->findChild<QLabel*>(QStringLiteral("sendToPhoneSymbol"));
    auto* progress = m_messageBox->findChild<QProgressBar*>(QStringLiteral("sendToPhoneProgress"));
    const QString name = phoneName();
    QString symbolName;
    QColor symbolColour = Palette::primary();
    QString title;
    QString detail;
    // Taken afresh from the view, not from the label, so the colour of an earlier state does not
    // linger.
    QPalette titlePalette = palette();
    m_title->setFont(systemFont(22, QFont::DemiBold));
    switch (m_state) {
    case State::ready:
        if (isNear()) {
            symbolName = QStringLiteral("hand.draw");
            title = tr("Drag it to %1").arg(name);
            detail = tr("Drag the card off the side of the screen your iPhone is on.");
        } else {
            symbolName = QStringLiteral("laptopcomputer.and.iphone");
            title = tr("Bring %1 next to this computer").arg(name);
            detail = tr("Hold it close to this computer, with Moravelle open on it.");
        }
        break;
    case State::sending:
        title = tr("Sending to %1…").arg(name);
        m_title->setFont(systemFont(13));
        titlePalette.setColor(QPalette::WindowText, Palette::secondary());
        break;
    case State::sent:
        symbolName = QStringLiteral("checkmark.circle.fill");
        symbolColour = Palette::accent();
        title = tr("Sent to %1").arg(name);
        titlePalette.setColor(QPalette::WindowText, Palette::accent());
        break;
    case State::failed:
        symbolName = QStringLiteral("exclamationmark.triangle.fill");
        symbolColour = Palette::warning();
        title = m_failureText;
        m_title->setFont(systemFont(13));
        titlePalette.setColor(QPalette::WindowText, Palette::warning());
        break;
    }
    // Both the palette and the font are in place before the text is measured below.
    m_title->setPalette(titlePalette);
    m_title->setText(title);
    m_detail->setText(detail);
    // A wrapping label asks for little width: each line runs as long as a sentence, up to a limit.
    for (QLabel* label : { m_title, m_detail })
        label->setMinimumWidth(std::min(QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2, 520));
    m_detail->setVisible(!detail.isEmpty());
    QPalette detailPalette = m_detail->palette();
    detailPalette.setColor(QPalette::WindowText, Palette::secondary());
    m_detail->setPalette(detailPalette);
    symbol->setVisible(!symbolName.isEmpty());
    if (!symbolName.isEmpty())
        symbol->setPixmap(Symbols::pixmap(symbolName, 22, symbolColour, devicePixelRatioF()));
    // Cancel belongs to ready, Hide to sending and Close to failed; the sent state offers no
    // button, as the view then closes by itself.
    progress->setVisible(m_state == State::sending);
    m_close->setVisible(m_state == State::failed);
    m_hide->setVisible(m_state == State::sending);
    m_cancel->setVisible(m_state == State::ready);
    // Last, because hidden widgets drop out of the message box's size hint and the new texts
    // change it.
    layOut();
}

void SendToPhoneView::layOut()
{
    // A new card width can change the card's size, which comes back through cardSizeChanged and
    // places the card.
    m_card->setCardWidth(LinkDragCard::widthForScreen(width()));
    m_messageBox->adjustSize();
    // Leaves 20 points free on either side, and at least 1 point of width in a view narrower than
    // that. In a view of 800 × 600 the box is at most 760 wide and starts 72 from the top.
    const QSize box = m_messageBox->sizeHint().boundedTo(QSize(std::max(1, width() - 40), height()));
    m_messageBox->setGeometry((width() - box.width()) / 2, qRound(0.12 * height()), box.width(), box.height());
    m_cancel->adjustSize();
    const QSize cancel = m_cancel->sizeHint().expandedTo(QSize(96, 32));
    // The button's lower side stays a tenth of the height above the bottom: in a view 600 high, a
    // button 32 high starts at 600 − 60 − 32 = 508.
    m_cancel->setGeometry((width() - cancel.width()) / 2, height() - qRound(0.1 * height()) - cancel.height(),
                          cancel.width(), cancel.height());
    placeCard();
}

void SendToPhoneView::placeCard()
{
    // The layer fills the view instead of fitting the card, so the enlarged card is not cut off at
    // its own borders.
    m_cardLayer->setGeometry(rect());
    m_cardLayer->raise();
    // Held, the card grows by 3% about its centre.
    m_cardLayer->place(cardRect().center(), m_isDragging ? 1.03 : 1.0);
}

// The card where it is drawn now, animation included, but without the 3% growth; clicks are tested
// against it.
QRectF SendToPhoneView::cardRect() const
{
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_shownOffset;
    return QRectF(centre - QPointF(m_cardSize.width() / 2, m_cardSize.height() / 2), m_cardSize);
}

void SendToPhoneView::moveCardTo(QPointF offset, int milliseconds, bool spring)
{
    m_cardMotion->stop();
    // Starts from the drawn place rather than the last goal, so a card caught in mid-flight does
    // not jump.
    m_cardMotion->setStartValue(m_shownOffset);
    m_cardMotion->setEndValue(offset);
    m_cardMotion->setDuration(milliseconds);
    // Springing back overshoots a little, as a loosely damped spring does; a release eases out.
    m_cardMotion->setEasingCurve(spring ? QEasingCurve::OutBack : QEasingCurve::OutCubic);
    m_cardMotion->start();
}

void SendToPhoneView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black at 28%, an alpha of 71 of 255, dims what lies behind the window's translucent surface.
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.28 * 255)));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::material(Palette::Material::regular));
    painter.drawRoundedRect(QRectF(m_messageBox->geometry()), 18, 18);
}

void SendToPhoneView::resizeEvent(QResizeEvent*)
{
    layOut();
}

void SendToPhoneView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismissIfReady();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SendToPhoneView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressedAt = event->position();
    m_gestureActive = false;
    m_flick.reset();
    // The press itself is the first sample, so even a flick with a single move has two samples and
    // therefore a velocity.
    m_flick.add(event->timestamp(), {});
}

void SendToPhoneView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedAt || m_state != State::ready)
        return;
    const QPointF translation = event->position() - *m_pressedAt;
    // The threshold applies only to the start: once the gesture is active, the card also follows
    // the pointer back to where it was pressed.
    if (!m_gestureActive && std::hypot(translation.x(), translation.y()) < dragThreshold)
        return;
    m_gestureActive = true;
    m_flick.add(event->timestamp(), translation);
    dragChanged(translation);
}

void SendToPhoneView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressedAt)
        return;
    const QPointF pressedAt = *m_pressedAt;
    // Cleared before anything else happens, so later moves without a new press are ignored.
    m_pressedAt.reset();
    if (m_gestureActive) {
        m_gestureActive = false;
        const QPointF translation = event->position() - pressedAt;
        // The sample at release lets a pause count: after more than 100 ms at rest it is the only
        // one left and the prediction equals the real end. A press and release 50 ms and 100
        // points apart give 2000 points per second, times 0.499 that is 998 more, so the predicted
        // end is 1098.
        m_flick.add(event->timestamp(), translation);
        dragEnded(translation, m_flick.predictedEnd(translation));
        return;
    }
    // A click on the dimmed backdrop, not on the card or the message.
    const QPoint at = event->position().toPoint();
    if (!cardRect().contains(at) && !m_messageBox->geometry().contains(at))
        dismissIfReady();
}
