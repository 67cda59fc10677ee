/*
 * Follows the link's session and keeps one window in step with the drag that the session holds.
 * Signals from the link and the session don't touch the window directly: they queue a single pass,
 * which first reconnects to the current session and then calls update. That shows or hides the
 * window and, on a drop, puts the landing point into the scene shared with the overlay. The window
 * is made at the first drag that can be shown and reused afterwards.
 */
#include "app/shell/link/RemoteDragPanel.h"

#include "app/shell/AppModel.h"
#include "platform/windowsystem/WindowSystem.h"
#include "services/link/LinkService.h"
#include "services/link/session/LinkSession.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace remote_drag_panel {

RemoteDragPanel::MakeOverlay& storedMaker()
{
    static RemoteDragPanel::MakeOverlay maker;
    return maker;
}

VaultSection sectionOf(LinkItemSelection::Kind kind)
{
    switch (kind) {
    case LinkItemSelection::Kind::password:
        return VaultSection::passwords;
    case LinkItemSelection::Kind::note:
        return VaultSection::notes;
    case LinkItemSelection::Kind::document:
        return VaultSection::documents;
    case LinkItemSelection::Kind::photo:
        return VaultSection::photos;
    case LinkItemSelection::Kind::audio:
        return VaultSection::audio;
    }
    // Reached only by a value outside the enum.
    return VaultSection::passwords;
}

} // namespace remote_drag_panel

void RemoteDragPanel::setOverlayMaker(MakeOverlay make)
{
    remote_drag_panel::storedMaker() = std::move(make);
}

const RemoteDragPanel::MakeOverlay& RemoteDragPanel::overlayMaker()
{
    return remote_drag_panel::storedMaker();
}

RemoteDragPanel::RemoteDragPanel(WindowSystem& windowSystem, QObject* parent)
    : QObject(parent)
    , m_windowSystem(windowSystem)
{
}

RemoteDragPanel::~RemoteDragPanel()
{
    // The window has no parent widget to delete it. If it is already gone, the pointer is null and
    // this does nothing.
    delete m_panel.data();
}

LinkService* RemoteDragPanel::link() const
{
    return m_link;
}

void RemoteDragPanel::setLink(LinkService* link)
{
    if (m_link == link)
        return;
    if (m_link)
        disconnect(m_link, nullptr, this, nullptr);
    m_link = link;
    // Before startObserving the link is only stored. Afterwards the queued pass is needed even for
    // a null link, because connectLink returns early then and the old session and window would
    // stay as they were.
    if (m_observing) {
        connectLink();
        scheduleUpdate();
    }
}

AppModel* RemoteDragPanel::app() const
{
    return m_app;
}

void RemoteDragPanel::setApp(AppModel* app)
{
    m_app = app;
}

QWidget* RemoteDragPanel::window() const
{
    return m_panel;
}

bool RemoteDragPanel::isShown() const
{
    return m_panel && m_panel->isVisible();
}

bool RemoteDragPanel::canShowOverlays()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void RemoteDragPanel::startObserving()
{
    m_observing = true;
    connectLink();
}

void RemoteDragPanel::connectLink()
{
    if (!m_link)
        return;
    // Unique connections let startObserving run again for the same link without doubling the
    // signals.
    connect(m_link, &LinkService::sessionChanged, this, &RemoteDragPanel::scheduleUpdate, Qt::UniqueConnection);
    connect(m_link, &QObject::destroyed, this, &RemoteDragPanel::scheduleUpdate, Qt::UniqueConnection);
    observeSession();
}

void RemoteDragPanel::observeSession()
{
    LinkSession* session = m_link ? m_link->session() : nullptr;
    // A session that was destroyed has already turned the stored pointer null, so with no
    // successor both sides are null and nothing is left to disconnect.
    if (session == m_observedSession)
        return;
    if (m_observedSession)
        disconnect(m_observedSession, nullptr, this, nullptr);
    m_observedSession = session;
    if (session) {
        connect(session, &LinkSession::remoteDragChanged, this, &RemoteDragPanel::scheduleUpdate);
        connect(session, &QObject::destroyed, this, &RemoteDragPanel::scheduleUpdate);
    }
}

// Handled after the change, once, however many changes come meanwhile.
void RemoteDragPanel::scheduleUpdate()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the work, so that a change arriving during update queues another pass
            // instead of being lost.
            m_updatePending = false;
            observeSession();
            update();
        },
        Qt::QueuedConnection);
}

void RemoteDragPanel::update()
{
    LinkSession* session = m_link ? m_link->session() : nullptr;
    if (!session || !session->remoteDrag()) {
        if (m_panel)
            m_panel->hide();
        return;
    }
    const LinkRemoteDrag drag = *session->remoteDrag();
    // Comes before the phase is handled, because landingTarget measures against the window's
    // screen and position.
    showPanel();
    switch (drag.phase) {
    case LinkRemoteDrag::Phase::dragging:
        // A new drag must not start with the landing point of an earlier drop.
        m_scene.setTarget(std::nullopt);
        break;
    case LinkRemoteDrag::Phase::dropped:
        m_scene.setTarget(landingTarget(drag.item.kind));
        break;
    case LinkRemoteDrag::Phase::cancelled:
        break;
    }
}

// Prefers the screen of the main window, where a drop can land on its sidebar, then the primary
// screen, then the first one listed; null when there is no screen at all.
QScreen* RemoteDragPanel::panelScreen() const
{
    if (QWidget* main = m_app ? m_app->mainWindow() : nullptr; main && main->screen())
        return main->screen();
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

void RemoteDragPanel::showPanel()
{
    // A window already shown stays on its screen for the rest of the drag, even if the main window
    // moves to another.
    if (isShown() || !m_link || !canShowOverlays())
        return;
    QScreen* screen = panelScreen();
    if (!screen)
        return;
    QWidget* panel = m_panel ? m_panel.data() : makePanel();
    // Asking for the id creates the native window. Until then windowHandle() is null, and the next
    // lines need it to choose the screen and reach all desktops before the window appears.
    panel->winId();
    panel->windowHandle()->setScreen(screen);
    panel->setGeometry(screen->geometry());
    // The window manager forgets the desktop when the window is withdrawn; asked before each show.
    m_windowSystem.showOnAllWorkspaces(*panel->windowHandle());
    panel->show();
    panel->raise();
}

QWidget* RemoteDragPanel::makePanel()
{
    // Out of the window manager's hands: a manager that frames even frameless windows puts a frame
    // over the whole screen that takes the clicks the empty input region lets through.
    auto* panel
        = new QWidget(nullptr,
                      Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
                          | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint | Qt::BypassWindowManagerHint);
    panel->setObjectName(QStringLiteral("remoteDragPanel"));
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_NoSystemBackground);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The maker is asked only when the window is made, so it has to be set before the first drag.
    // Without a maker, or when it returns null, the window is kept and stays empty.
    if (const MakeOverlay& make = overlayMaker(); make && m_link) {
        if (QWidget* overlay = make({ *m_link, m_scene })) {
            overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
            layout->addWidget(overlay);
        }
    }
    m_panel = panel;
    return panel;
}

// Gives no point unless the row can really be seen on the window's screen. For example, a row
// centred at (100, 260) in a main window whose content starts at (1920, 40) lies at (2020, 300) on
// the desktop; with the panel's top left at (1920, 0), the target is (100, 300).
std::optional<QPointF> RemoteDragPanel::landingTarget(LinkItemSelection::Kind kind) const
{
    QWidget* main = m_app ? m_app->mainWindow() : nullptr;
    if (!m_panel || !main)
        return std::nullopt;
    if (!main->isVisible() || main->isMinimized())
        return std::nullopt;
    // A window can count as visible to Qt while the window manager hides it, so the window system
    // is asked as well.
    if (QWindow* handle = main->windowHandle(); !handle || m_windowSystem.isHiddenByWindowManager(*handle))
        return std::nullopt;
    if (main->screen() != m_panel->screen())
        return std::nullopt;
    const auto frame = m_app->sidebarRowFrames().constFind(remote_drag_panel::sectionOf(kind));
    // A section may have no reported row, or one with an empty frame, whose centre would be
    // meaningless.
    if (frame == m_app->sidebarRowFrames().constEnd() || frame->isEmpty())
        return std::nullopt;
    // The sidebar reports its rows in the window's coordinates; the panel covers the screen.
    return main->window()->mapToGlobal(QRectF(*frame).center()) - QPointF(m_panel->geometry().topLeft());
}
