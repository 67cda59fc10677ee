/*
 * Mirrors the session's remote drag as a card that follows the finger, then flies to its target,
 * and leaves a ring and a caption behind. Changes arrive in dragChanged(), which separates mere
 * movement from a new phase; a drop starts a landing that advances on its own timer through
 * landingStep(). The card is steered by retarget(), which computes a resting pose and sends four
 * moving values towards it, while a frame timer repaints until they settle. `m_landing` numbers
 * the latest landing, and one with an older number runs to its end without touching the card.
 */
#include "features/link/incoming/RemoteDragOverlay.h"

#include "app/shell/link/RemoteDragScene.h"
#include "features/link/incoming/LandingRing.h"
#include "services/link/LinkService.h"
#include "services/link/session/LinkSession.h"

#include <QPainter>

namespace remote_drag_overlay {

using Phase = LinkRemoteDrag::Phase;
using Stage = RemoteDragOverlay::Stage;

// Follows the finger closely without overshooting.
const OverlayCurve interactive = OverlayCurve::spring(0.16, 0.92);
const OverlayCurve phaseEase = OverlayCurve::easeOut(0.3);

// The landing's waits, each after the step before it.
constexpr std::chrono::milliseconds beforeFlying { 380 };
// Counted from the drop, the flight begins at 380 ms, the card has landed at 1230, the caption
// starts to fade at 2930 and the landing ends at 3250.
constexpr std::chrono::milliseconds flyingTime { 850 };
constexpr std::chrono::milliseconds landedTime { 1700 };
constexpr std::chrono::milliseconds captionFade { 320 };

constexpr std::chrono::milliseconds frameInterval { 16 };

} // namespace remote_drag_overlay

// One dropped record on its way through the steps. It keeps its own copy of the item, because
// `m_drag` can change during the wait before the caption is made.
struct RemoteDragOverlay::Landing
{
    quint64 id = 0;
    LinkDragItem item;
    std::unique_ptr<OneShotTimer> timer;
    bool done = false;
};

RemoteDragOverlay::RemoteDragOverlay(LinkService& link, RemoteDragScene& scene, OverlayClock clock, QWidget* parent)
    : QWidget(parent)
    , m_link(&link)
    , m_scene(scene)
    , m_clock(std::move(clock))
    , m_card(new LinkDragCard({}, LinkDragCard::widthForScreen(0), this))
    , m_cancelTimer(m_clock.makeTimer())
{
    setObjectName(QStringLiteral("remoteDragOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Drawn by the overlay, moved, scaled and faded; never shown as a widget of its own.
    m_card->hide();
    // The resting place depends on the card's size, so a new size moves the card at once instead
    // of sliding it.
    connect(m_card, &LinkDragCard::cardSizeChanged, this, [this](QSizeF size) {
        m_cardSize = size;
        retarget(OverlayCurve::immediate());
    });
    connect(&m_scene, &RemoteDragScene::targetChanged, this, [this] { retarget(remote_drag_overlay::phaseEase); });
    connect(m_link, &LinkService::sessionChanged, this, [this] {
        observeSession();
        dragChanged();
    });
    m_frames.setInterval(remote_drag_overlay::frameInterval);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // The repaint is asked for before the check, so the final frame shows the settled values.
        update();
        if (!isMoving())
            m_frames.stop();
    });
    // Has to come first: it sets `m_session`, from which the current drag is read.
    observeSession();
    // The drag as it stands is the starting point, not a change.
    m_drag = m_session ? m_session->remoteDrag() : std::nullopt;
    // Stored without going through phaseChanged(), so a drag that is already dropped at this point
    // starts no landing.
    m_phase = m_drag ? std::optional(m_drag->phase) : std::nullopt;
    if (m_drag)
        m_card->setItem(m_drag->item);
    retarget(OverlayCurve::immediate());
}

RemoteDragOverlay::~RemoteDragOverlay() = default;

void RemoteDragOverlay::observeSession()
{
    LinkSession* session = m_link ? m_link->session() : nullptr;
    // Returning here also keeps the same session from being connected twice, which would run
    // dragChanged() twice for each change.
    if (session == m_session)
        return;
    // Without this a replaced session could still report its drags here.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (session)
        connect(session, &LinkSession::remoteDragChanged, this, &RemoteDragOverlay::dragChanged);
}

void RemoteDragOverlay::dragChanged()
{
    std::optional<LinkRemoteDrag> drag = m_session ? m_session->remoteDrag() : std::nullopt;
    const std::optional<LinkRemoteDrag::Phase> phase = drag ? std::optional(drag->phase) : std::nullopt;
    m_drag = std::move(drag);
    if (m_drag)
        m_card->setItem(m_drag->item);
    // The same phase means that only the position or the item changed, and the card follows on the
    // quick spring. A different phase goes through phaseChanged(), which may begin or retire a
    // landing.
    if (phase != m_phase) {
        m_phase = phase;
        phaseChanged(phase);
    } else {
        retarget(remote_drag_overlay::interactive);
    }
}

void RemoteDragOverlay::phaseChanged(std::optional<LinkRemoteDrag::Phase> phase)
{
    using remote_drag_overlay::Phase;
    if (!phase || *phase == Phase::dragging) {
        // Raising the number makes a landing still under way outdated, so its later steps leave
        // the new drag's card alone.
        ++m_landing;
        m_stage = Stage::none;
        retarget(remote_drag_overlay::phaseEase);
    } else if (*phase == Phase::dropped) {
        land(m_drag->item);
    } else {
        // A cancelled drag has a goal opacity of 0, so the card starts fading now, while the drag
        // itself is kept until the timer fires.
        retarget(remote_drag_overlay::phaseEase);
        m_cancelTimer->start(cancelClearDelay, [this] { clearDrag(); });
    }
}

void RemoteDragOverlay::land(const LinkDragItem& item)
{
    // Set before retarget(), because the pose depends on it: once the stage is no longer `none`,
    // the card goes wholly inside however far it had crossed.
    m_stage = Stage::entering;
    retarget(remote_drag_overlay::phaseEase);
    auto landing = std::make_unique<Landing>();
    landing->id = ++m_landing;
    landing->item = item;
    landing->timer = m_clock.makeTimer();
    const quint64 id = landing->id;
    // The callback carries the number, not a pointer; landingStep() looks it up and does nothing
    // if the entry is gone.
    landing->timer->start(remote_drag_overlay::beforeFlying, [this, id] { landingStep(id, 2); });
    // Finished landings are removed here and not in their last step, which still runs inside a
    // callback of the timer they own.
    std::erase_if(m_landings, [](const auto& earlier) { return earlier->done; });
    m_landings.push_back(std::move(landing));
}

// Carries out one step and arms the timer for the next. The timer is armed even for an outdated
// landing, because the caption it may have put up still has to be taken away.
void RemoteDragOverlay::landingStep(quint64 id, int step)
{
    using namespace remote_drag_overlay;
    const auto found
        = std::find_if(m_landings.begin(), m_landings.end(), [id](const auto& landing) { return landing->id == id; });
    if (found == m_landings.end())
        return;
    Landing& landing = **found;
    const bool current = id == m_landing;
    const std::chrono::milliseconds time = now();
    switch (step) {
    case 2:
        if (current) {
            m_caption = CaptionView(landing.item, m_session ? m_session->peer().deviceName : QString());
            m_captionShown = true;
            m_captionLanding = id;
            m_captionOpacity.moveTo(1, time, OverlayCurve::easeOut(0.25));
            m_stage = Stage::flying;
            retarget(OverlayCurve::spring(0.85, 0.88));
        }
        landing.timer->start(flyingTime, [this, id] { landingStep(id, 4); });
        break;
    case 4:
        if (current) {
            m_stage = Stage::landed;
            m_landedAt = time;
            retarget(phaseEase);
        }
        landing.timer->start(landedTime, [this, id] { landingStep(id, 6); });
        break;
    case 6:
        // Compared with the caption's owner and not with `current`: a landing overtaken by a new
        // drag must still fade its caption, but must leave alone one that a later landing has put
        // up.
        if (m_captionLanding == id) {
            // `m_caption` itself stays, since paintEvent() needs it to draw the fade.
            m_captionShown = false;
            m_captionOpacity.moveTo(0, time, OverlayCurve::easeIn(0.3));
        }
        landing.timer->start(captionFade, [this, id] { landingStep(id, 8); });
        break;
    case 8:
        landing.done = true;
        if (current) {
            m_stage = Stage::none;
            clearDrag();
            retarget(OverlayCurve::immediate());
        }
        break;
    }
    keepAnimating();
}

// A drag the phone user started meanwhile stays.
void RemoteDragOverlay::clearDrag()
{
    LinkSession* session = m_link ? m_link->session() : nullptr;
    if (!session || !session->remoteDrag())
        return;
    // Both callers arrive after a delay, so the phase is read afresh from the session instead of
    // relying on the one that armed the timer.
    if (session->remoteDrag()->phase == LinkRemoteDrag::Phase::dragging)
        return;
    session->setRemoteDrag(std::nullopt);
}

// A card that leaves the phone at one edge comes in at the opposite edge here: out on the left, in
// from the right.
LinkEdge RemoteDragOverlay::entryEdge(LinkEdge phoneEdge)
{
    switch (phoneEdge) {
    case LinkEdge::left:
        return LinkEdge::right;
    case LinkEdge::right:
        return LinkEdge::left;
    case LinkEdge::top:
        return LinkEdge::bottom;
    case LinkEdge::bottom:
        return LinkEdge::top;
    }
    return LinkEdge::left;
}

// Gives the place, scale and opacity the card should end up with, from the arguments alone. In
// flight and after landing that is the target, or the middle of the area without one; before that
// it is a point on the entry edge, shifted across it.
RemoteDragOverlay::CardPose RemoteDragOverlay::restingPose(const LinkRemoteDrag& drag, Stage stage, QSizeF cardSize,
                                                           QSizeF area, std::optional<QPointF> target)
{
    using remote_drag_overlay::Phase;
    const qreal width = area.width();
    const qreal height = area.height();
    const LinkDragPosition position = drag.position.value_or(LinkDragPosition {});
    CardPose pose;
    if (stage == Stage::flying || stage == Stage::landed) {
        pose.centre = target.value_or(QPointF(width / 2, height / 2));
        pose.scale = flyingScale;
    } else {
        const LinkEdge edge = entryEdge(position.edge);
        const qreal along = position.along;
        QPointF point;
        switch (edge) {
        case LinkEdge::left:
            point = { 0, along * height };
            break;
        case LinkEdge::right:
            point = { width, along * height };
            break;
        case LinkEdge::top:
            point = { along * width, 0 };
            break;
        case LinkEdge::bottom:
            point = { along * width, height };
            break;
        }
        // The phone's edge can be tested in place of the entry edge, since opposite edges share an
        // axis. The extent is the card's length along the direction in which it enters.
        const bool across = position.edge == LinkEdge::left || position.edge == LinkEdge::right;
        const qreal extent = across ? cardSize.width() : cardSize.height();
        qreal fill = 1;
        // While dragging, the card is fully in before the crossing is complete: a crossing of 0.5
        // gives 0.65, and from about 0.77 on the result is held at 1.
        if (stage == Stage::none)
            fill = drag.phase != Phase::dragging || !position.crossed ? 0 : std::min(1.0, *position.crossed * 1.3);
        // From wholly outside with 12 points to spare to wholly inside, 40 points from the edge.
        const qreal shift = -(extent / 2 + 12) + (extent + 52) * fill;
        // For an extent of 380 the shift runs from -202 to 230, which puts the near side 230 - 190
        // = 40 points in. Inward means growing coordinates at the left and top, hence added there
        // and subtracted at the other two.
        switch (edge) {
        case LinkEdge::left:
            point.rx() += shift;
            break;
        case LinkEdge::right:
            point.rx() -= shift;
            break;
        case LinkEdge::top:
            point.ry() += shift;
            break;
        case LinkEdge::bottom:
            point.ry() -= shift;
            break;
        }
        pose.centre = point;
        pose.scale = 1;
    }
    const bool hidden = stage == Stage::landed || drag.phase == Phase::cancelled
        || (drag.phase == Phase::dragging && stage == Stage::none && !(position.crossed && *position.crossed > 0));
    pose.opacity = hidden ? 0 : 1;
    return pose;
}

void RemoteDragOverlay::retarget(const OverlayCurve& curve)
{
    if (!m_drag || !m_drag->position) {
        m_cardDrawn = false;
        update();
        return;
    }
    const CardPose goal = cardGoal();
    // A card that was not drawn appears where it belongs rather than flying in from an old place.
    const OverlayCurve used = m_cardDrawn ? curve : OverlayCurve::immediate();
    const std::chrono::milliseconds time = now();
    m_x.moveTo(goal.centre.x(), time, used);
    m_y.moveTo(goal.centre.y(), time, used);
    m_scale.moveTo(goal.scale, time, used);
    m_opacity.moveTo(goal.opacity, time, used);
    // Set after `used` was chosen from the old value; the other way round, the first placing would
    // be animated.
    m_cardDrawn = true;
    keepAnimating();
}

RemoteDragOverlay::CardPose RemoteDragOverlay::cardGoal() const
{
    if (!m_drag)
        return {};
    return restingPose(*m_drag, m_stage, m_cardSize, QSizeF(size()), m_scene.target());
}

RemoteDragOverlay::CardPose RemoteDragOverlay::cardPose() const
{
    const std::chrono::milliseconds time = now();
    // A spring can run slightly past its goal, which an opacity must not; position and scale are
    // left free to do so.
    return { QPointF(m_x.valueAt(time), m_y.valueAt(time)), m_scale.valueAt(time),
             std::clamp(m_opacity.valueAt(time), 0.0, 1.0) };
}

std::optional<LinkDragItem> RemoteDragOverlay::caption() const
{
    if (!m_captionShown || !m_caption)
        return std::nullopt;
    return m_caption->item();
}

qreal RemoteDragOverlay::captionOpacity() const
{
    return std::clamp(m_captionOpacity.valueAt(now()), 0.0, 1.0);
}

std::optional<qreal> RemoteDragOverlay::ringExpansion() const
{
    if (m_stage != Stage::landed || !m_cardDrawn)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(now() - m_landedAt).count();
    return OverlayCurve::easeOut(LandingRing::expandSeconds).progress(seconds);
}

bool RemoteDragOverlay::isMoving() const
{
    const std::chrono::milliseconds time = now();
    // No ring counts as a finished one.
    const bool ringMoving = ringExpansion().value_or(1) < 1;
    return ringMoving || !m_x.isSettledAt(time) || !m_y.isSettledAt(time) || !m_scale.isSettledAt(time)
        || !m_opacity.isSettledAt(time) || !m_captionOpacity.isSettledAt(time);
}

void RemoteDragOverlay::keepAnimating()
{
    // Needed even when nothing moves: an immediate change is settled at once and starts no frames,
    // so this is its only repaint.
    update();
    if (isMoving() && !m_frames.isActive())
        m_frames.start();
}

void RemoteDragOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_card->setCardWidth(LinkDragCard::widthForScreen(width()));
    // The goal depends on the overlay's own size too, so it is computed again even if the card's
    // width stays the same.
    retarget(OverlayCurve::immediate());
}

void RemoteDragOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_cardDrawn) {
        // Painted before the card, so the ring lies beneath it while the card fades out.
        if (const std::optional<qreal> expansion = ringExpansion())
            LandingRing::paint(painter, m_scene.target().value_or(QPointF(width() / 2.0, height() / 2.0)), *expansion);
        const CardPose pose = cardPose();
        if (pose.opacity > 0) {
            painter.save();
            painter.setOpacity(pose.opacity);
            painter.translate(pose.centre);
            painter.scale(pose.scale, pose.scale);
            m_card->paintCard(painter, QRectF(QPointF(-m_cardSize.width() / 2, -m_cardSize.height() / 2), m_cardSize));
            painter.restore();
        }
    }
    // Kept apart from `m_cardDrawn`, because a caption may still be fading after its drag is gone.
    // It grows as it appears: an opacity of 0.5 gives a scale of 0.95.
    if (m_caption) {
        const qreal opacity = captionOpacity();
        if (opacity > 0)
            m_caption->paint(painter, QPointF(width() / 2.0, height() / 2.0), 0.9 + 0.1 * opacity, opacity);
    }
}
