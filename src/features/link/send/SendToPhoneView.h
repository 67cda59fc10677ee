#pragma once

#include "app/kit/OneShotTimer.h"
#include "app/shell/link/PhoneDragRequest.h"
#include "features/link/send/FlickPrediction.h"
#include "services/link/wire/LinkDragPosition.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class LinkDragCard;
class LinkService;
class LinkSession;
class QLabel;
class QPushButton;
class QVariantAnimation;
class ToastCenter;
namespace SendToPhoneViewParts {
class CardLayer;
}

// The content of the send panel: the record's card over a dimmed screen, dragged off the edge the
// phone lies beyond. While the phone is near, the drag goes to the phone as it moves; letting go
// with enough of the card past an edge sends the record. Main thread only.
class SendToPhoneView : public QWidget
{
    Q_OBJECT
public:
    enum class State
    {
        failed,
        ready,
        sending,
        sent,
    };

    // The least share of the card past an edge that sends it.
    static constexpr double releaseShare = 0.35;
    // A gap of 30% of the screen: farther from every edge, the card has no position.
    static constexpr double farGap = 0.6;
    static constexpr std::chrono::milliseconds closeDelay { 800 };
    // How far the pointer moves before a press becomes a drag.
    static constexpr double dragThreshold = 3;

    SendToPhoneView(PhoneDragRequest request, LinkService& link, ToastCenter& toasts, std::function<void()> onClose,
                    std::function<void()> onHide, std::unique_ptr<OneShotTimer> closeTimer = OneShotTimer::make(),
                    QWidget* parent = nullptr);
    ~SendToPhoneView() override;

    // The card's position for a drag `translation` (y downwards) on a view of `viewSize`; none
    // while the card is 30% of the screen or more from every edge.
    static std::optional<LinkDragPosition> dragPosition(QPointF translation, QSizeF viewSize, QSizeF cardSize);

    State state() const { return m_state; }
    // The failure's sentence in `failed`.
    const QString& failureText() const { return m_failureText; }
    QPointF offset() const { return m_offset; }
    bool isDragging() const { return m_isDragging; }
    const std::optional<LinkDragPosition>& lastPosition() const { return m_lastPosition; }
    QSizeF cardSize() const { return m_cardSize; }
    // The connected phone's name, or "iPhone".
    QString phoneName() const;
    // The connected phone is near, as far as the proximity monitor knows.
    bool isNear() const;
    // The panel was hidden while sending: the result comes as a toast.
    bool isHidden() const { return m_hiddenWhileSending; }

    // The gesture, in the view's own coordinates: each change of the drag, and its end with where
    // a flick would have taken it.
    void dragChanged(QPointF translation);
    void dragEnded(QPointF translation, QPointF predictedEnd);
    // Drops the card beyond `edge` and sends the record; nothing without a session.
    void release(LinkEdge edge);
    // The Cancel button: a begun drag ends undropped and the panel closes.
    void cancel();
    // A click on the backdrop or Escape: cancels in `ready` only.
    void dismissIfReady();
    // Hide while sending: the panel goes, the send goes on and ends in a toast.
    void hideWhileSending();

signals:
    void stateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setState(State state, const QString& failure = {});
    void finishSend(const std::exception_ptr& error);
    void observeProximity();
    void updateTexts();
    void layOut();
    void moveCardTo(QPointF offset, int milliseconds, bool spring);
    void placeCard();
    // Where the card is drawn, unscaled.
    QRectF cardRect() const;

    PhoneDragRequest m_request;
    LinkService& m_link;
    ToastCenter& m_toasts;
    std::function<void()> m_onClose;
    std::function<void()> m_onHide;
    std::unique_ptr<OneShotTimer> m_closeTimer;

    QPointF m_offset;
    // Where the card is drawn while it moves towards `m_offset`.
    QPointF m_shownOffset;
    bool m_isDragging = false;
    bool m_hasBegun = false;
    State m_state = State::ready;
    QString m_failureText;
    std::optional<LinkDragPosition> m_lastPosition;
    QSizeF m_cardSize { 380, 260 };
    bool m_hiddenWhileSending = false;

    // The pointer's press, and whether it became a drag.
    std::optional<QPointF> m_pressedAt;
    bool m_gestureActive = false;
    FlickPrediction m_flick;

    LinkDragCard* m_card = nullptr;
    SendToPhoneViewParts::CardLayer* m_cardLayer = nullptr;
    QWidget* m_messageBox = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_hide = nullptr;
    QVariantAnimation* m_cardMotion = nullptr;
    QPointer<QObject> m_proximity;
};
