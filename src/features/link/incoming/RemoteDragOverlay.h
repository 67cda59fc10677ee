#pragma once

#include "features/link/card/LinkDragCard.h"
#include "features/link/incoming/CaptionView.h"
#include "features/link/incoming/OverlayMotion.h"
#include "services/link/wire/LinkRemoteDrag.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

class LinkService;
class LinkSession;
class RemoteDragScene;

// What the incoming drag panel draws: the phone's card sliding in from the edge opposite the
// phone's, following the finger; on a drop, the card flying to the landing point with a ring there
// and a caption in the middle; on a cancel, the card fading away. All its motion and waits run on
// the clock it is given, so tests move time themselves.
class RemoteDragOverlay : public QWidget
{
    Q_OBJECT
public:
    enum class Stage
    {
        // The card follows the phone's drag.
        none,
        // The card slides fully onto the screen.
        entering,
        // The card travels to the landing point, shrunk.
        flying,
        // The card has gone; the ring pulses at the landing point.
        landed,
    };
    struct CardPose
    {
        QPointF centre;
        qreal scale = 1;
        qreal opacity = 0;
        bool operator==(const CardPose&) const = default;
    };

    static constexpr QSizeF initialCardSize { 380, 260 };
    static constexpr qreal flyingScale = 0.12;
    static constexpr std::chrono::milliseconds cancelClearDelay { 450 };

    RemoteDragOverlay(LinkService& link, RemoteDragScene& scene, OverlayClock clock = OverlayClock::system(),
                      QWidget* parent = nullptr);
    ~RemoteDragOverlay() override;

    Stage stage() const { return m_stage; }
    QSizeF cardSize() const { return m_cardSize; }
    const LinkDragCard& card() const { return *m_card; }
    // The item whose caption shows, while it shows.
    std::optional<LinkDragItem> caption() const;
    std::optional<CaptionView> captionView() const { return m_caption; }
    qreal captionOpacity() const;

    // Whether the card is drawn at all: the drag has a position.
    bool showsCard() const { return m_cardDrawn; }
    // The card as drawn now, and where it is heading.
    CardPose cardPose() const;
    CardPose cardGoal() const;
    // From 0 to 1 while the ring shows; none before the card has landed.
    std::optional<qreal> ringExpansion() const;

    // The edge of this computer's screen the card enters by, opposite the phone's edge.
    static LinkEdge entryEdge(LinkEdge phoneEdge);
    // Where the card of `drag` rests in `stage`, in an overlay of `area`.
    static CardPose restingPose(const LinkRemoteDrag& drag, Stage stage, QSizeF cardSize, QSizeF area,
                                std::optional<QPointF> target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Landing;

    std::chrono::milliseconds now() const { return m_clock.now(); }
    void observeSession();
    void dragChanged();
    void phaseChanged(std::optional<LinkRemoteDrag::Phase> phase);
    void land(const LinkDragItem& item);
    void landingStep(quint64 landing, int step);
    void clearDrag();
    void retarget(const OverlayCurve& curve);
    void keepAnimating();
    bool isMoving() const;

    QPointer<LinkService> m_link;
    RemoteDragScene& m_scene;
    OverlayClock m_clock;
    QPointer<LinkSession> m_session;
    std::optional<LinkRemoteDrag> m_drag;
    std::optional<LinkRemoteDrag::Phase> m_phase;
    Stage m_stage = Stage::none;
    QSizeF m_cardSize = initialCardSize;
    LinkDragCard* m_card;
    bool m_cardDrawn = false;
    MovingValue m_x;
    MovingValue m_y;
    MovingValue m_scale { 1 };
    MovingValue m_opacity { 0 };
    std::optional<CaptionView> m_caption;
    bool m_captionShown = false;
    quint64 m_captionLanding = 0;
    MovingValue m_captionOpacity { 0 };
    std::chrono::milliseconds m_landedAt { 0 };
    // A new drag or drop takes the stage from a landing still under way; its later steps then leave
    // the stage, the caption and the drag to the newer one.
    quint64 m_landing = 0;
    std::vector<std::unique_ptr<Landing>> m_landings;
    std::unique_ptr<OneShotTimer> m_cancelTimer;
    QTimer m_frames;
};
