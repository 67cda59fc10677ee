#pragma once

#include "app/shell/link/RemoteDragScene.h"
#include "services/backup/LinkItemSelection.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <optional>

class AppModel;
class LinkService;
class LinkSession;
class QScreen;
class QWidget;
class WindowSystem;

// Shows a card that the phone user drags towards this computer: a click-through, transparent window
// over the whole screen, above the other windows and on every desktop, shown while the link's
// session holds a drag and hidden once the drag is cleared, the session ends or the link is gone.
// On a drop it works out where the record's sidebar row is, for the overlay to land the card on.
// What the window draws comes from the layer above the shell (setOverlayMaker). Wayland lets no
// client place such a window, so there it is never shown; the records arrive all the same.
// Main thread only.
class RemoteDragPanel : public QObject
{
    Q_OBJECT
public:
    struct OverlayRequest
    {
        LinkService& link;
        RemoteDragScene& scene;
    };
    // Makes the window's content; the window owns it from then on.
    using MakeOverlay = std::function<QWidget*(const OverlayRequest&)>;

    static void setOverlayMaker(MakeOverlay make);
    static const MakeOverlay& overlayMaker();

    explicit RemoteDragPanel(WindowSystem& windowSystem, QObject* parent = nullptr);
    ~RemoteDragPanel() override;

    LinkService* link() const;
    void setLink(LinkService* link);
    AppModel* app() const;
    void setApp(AppModel* app);
    RemoteDragScene& scene() { return m_scene; }

    bool isObserving() const { return m_observing; }
    // Follows the link's session and its drag; every change is handled once, after it, by update().
    void startObserving();

    // The window; none before the first drag.
    QWidget* window() const;
    bool isShown() const;

    // Shows or hides the window for the session's drag and sets the scene's target by its phase.
    void update();
    // The centre of the sidebar row of the kind's section, in the window's coordinates; none unless
    // the main window is in sight on the window's screen and its row has been laid out.
    std::optional<QPointF> landingTarget(LinkItemSelection::Kind kind) const;

    // False on Wayland, where a client can neither keep a window above the others nor place it.
    static bool canShowOverlays();

private:
    void connectLink();
    void observeSession();
    void scheduleUpdate();
    void showPanel();
    QWidget* makePanel();
    QScreen* panelScreen() const;

    WindowSystem& m_windowSystem;
    QPointer<LinkService> m_link;
    QPointer<AppModel> m_app;
    QPointer<LinkSession> m_observedSession;
    RemoteDragScene m_scene;
    QPointer<QWidget> m_panel;
    bool m_observing = false;
    bool m_updatePending = false;
};
