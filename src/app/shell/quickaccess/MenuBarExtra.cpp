/*
 * Keeps a tray icon in step with the app's setting and the tray's presence, and opens a popup from
 * it. update() decides whether the icon shows; it runs once at construction and again on each
 * change signal from the model. A click on the icon reaches togglePopup(), which builds the popup
 * on first use, places it afresh on each opening and otherwise hides it. Icon and popup are kept
 * and reused once made.
 */
#include "app/shell/quickaccess/MenuBarExtra.h"

#include "app/kit/ServiceIconView.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppModel.h"
#include "app/shell/quickaccess/QuickAccessPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

MenuBarExtra::MenuBarExtra(AppModel& app, AppServices& services, std::shared_ptr<ModelContainer> container,
                           AppDelegate& delegate, std::function<void()> showMainWindow,
                           std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_services(services)
    , m_container(std::move(container))
    , m_delegate(delegate)
    , m_showMainWindow(std::move(showMainWindow))
    , m_trayAvailable(trayAvailable ? std::move(trayAvailable)
                                    : [] { return QSystemTrayIcon::isSystemTrayAvailable(); })
    , m_menu(std::make_unique<QMenu>())
{
    m_menu->addAction(tr("Open Moravelle"), this, [this] {
        if (m_showMainWindow)
            m_showMainWindow();
    });
    m_menu->addSeparator();
    // A program that lives in the tray ends from its tray menu.
    m_quit = m_menu->addAction(tr("Quit"), this, [] { QCoreApplication::quit(); });
    connect(&m_app, &AppModel::showsMenuBarExtraChanged, this, &MenuBarExtra::update);
    // The signal reports later changes only, so the state at start-up is applied here.
    update();
}

MenuBarExtra::~MenuBarExtra()
{
    // The popup has no parent to delete it. The QPointer reads null if it is already gone or was
    // never made, and deleting null does nothing.
    delete m_popup;
}

void MenuBarExtra::update()
{
    const bool shown = m_app.showsMenuBarExtra() && m_trayAvailable();
    // Made the first time it is wanted, then only shown or hidden, so the click is connected once.
    if (shown && !m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>(QIcon(ServiceIconView::brandImage(64)));
        m_icon->setToolTip(QStringLiteral("Moravelle"));
        m_icon->setContextMenu(m_menu.get());
        connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                togglePopup();
        });
    }
    if (m_icon)
        m_icon->setVisible(shown);
    // Without its icon the popup would have nothing left to close it by a click.
    if (!shown && m_popup)
        m_popup->hide();
    m_shown = shown;
    m_delegate.setTrayIconShown(shown);
}

void MenuBarExtra::makePopup()
{
    auto* popup = new QWidget(nullptr, Qt::Popup);
    popup->setObjectName(QStringLiteral("menuBarExtraPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const QuickAccessPanel::ContentRequest request { m_app, m_services, m_container, popupWidth, QString(), {} };
    const QuickAccessPanel::MakeContent& make = QuickAccessPanel::contentMaker();
    // Runs once per popup, so the same content returns on later openings. Its onFinish is empty,
    // and calling an empty std::function throws, so content has to test it first.
    QWidget* content = make && m_container ? make(request) : nullptr;
    if (!content) {
        auto* search = new QLineEdit;
        search->setPlaceholderText(tr("Search passwords"));
        content = search;
    }
    content->setFixedWidth(popupWidth);
    layout->addWidget(content);
    m_popup = popup;
}

void MenuBarExtra::placePopup()
{
    // Under the icon when the tray says where it is, otherwise at the pointer; always on screen.
    const QRect iconArea = m_icon ? m_icon->geometry() : QRect();
    // A null rectangle is invalid, so a missing icon and a tray that reports no position both lead
    // to the pointer.
    const QPoint anchor = iconArea.isValid() ? iconArea.bottomLeft() : QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    m_popup->adjustSize();
    QRect frame(anchor, m_popup->size());
    if (screen) {
        const QRect area = screen->availableGeometry();
        // With an area 1920 by 1040 at the origin, an icon at y 1048, 24 high, and a popup 300
        // high, the top starts at 1071 and overflows. The bottom moves to 1047, just above the
        // icon, and the clamp below then lifts the top from 748 to 739.
        if (frame.bottom() > area.bottom())
            frame.moveBottom((iconArea.isValid() ? iconArea.top() : anchor.y()) - 1);
        // std::clamp needs its upper bound no lower than its lower one; the inner max keeps that
        // true for a popup larger than the area, which then starts at the area's left or top edge.
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    }
    m_popup->move(frame.topLeft());
}

void MenuBarExtra::togglePopup()
{
    if (m_popup && m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    if (!m_popup)
        makePopup();
    placePopup();
    m_popup->show();
    m_popup->activateWindow();
}
