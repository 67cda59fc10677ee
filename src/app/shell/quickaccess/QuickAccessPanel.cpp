#include "app/shell/quickaccess/QuickAccessPanel.h"

#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "app/shell/quickaccess/QuickAccessWindow.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QuickAccessPanel::MakeContent& registeredMaker()
{
    static QuickAccessPanel::MakeContent maker;
    return maker;
}

// Until the real content is handed in: the search field alone.
QWidget* makeSearchFieldContent(const QuickAccessPanel::ContentRequest& request)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(14, 14, 14, 14);
    auto* field = new QLineEdit(request.initialQuery, content);
    field->setPlaceholderText(QuickAccessPanel::tr("Search passwords"));
    layout->addWidget(field);
    return content;
}

// The first line edit the user can type into, depth first, a widget before its children.
QLineEdit* firstEditableField(QWidget* root)
{
    auto* edit = qobject_cast<QLineEdit*>(root);
    if (edit && !edit->isReadOnly() && edit->isEnabled())
        return edit;
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow() || widget->isHidden())
            continue;
        if (QLineEdit* found = firstEditableField(widget))
            return found;
    }
    return nullptr;
}

} // namespace

QuickAccessPanel::QuickAccessPanel(WindowSystem& windowSystem, Settings& settings,
                                   std::unique_ptr<OneShotTimer> unlockPoll, ScreenSource screens, QObject* parent)
    : QObject(parent)
    , m_windowSystem(windowSystem)
    , m_settings(settings)
    , m_unlockPoll(std::move(unlockPoll))
    , m_screens(std::move(screens))
{
}

QuickAccessPanel::~QuickAccessPanel() = default;

const QuickAccessPanel::MakeContent& QuickAccessPanel::contentMaker()
{
    return registeredMaker();
}

void QuickAccessPanel::setContentMaker(MakeContent make)
{
    registeredMaker() = std::move(make);
}

AppModel* QuickAccessPanel::app() const
{
    return m_app;
}

void QuickAccessPanel::setApp(AppModel* app)
{
    m_app = app;
}

AppServices* QuickAccessPanel::services() const
{
    return m_services;
}

void QuickAccessPanel::setServices(AppServices* services)
{
    m_services = services;
}

bool QuickAccessPanel::isVisible() const
{
    // Not while it is being hidden either: hiding takes the focus away before the window counts as
    // invisible.
    return m_window && m_window->isVisible() && !m_window->isHidden();
}

QWidget* QuickAccessPanel::window() const
{
    return m_window.get();
}

QWidget* QuickAccessPanel::content() const
{
    return m_window ? m_window->content() : nullptr;
}

std::function<void()> QuickAccessPanel::closeIfAlive()
{
    return [panel = QPointer(this)] {
        if (panel)
            panel->close();
    };
}

void QuickAccessPanel::makeWindow()
{
    m_window = std::make_unique<QuickAccessWindow>();
    m_window->setOnCancel(closeIfAlive());
    connect(m_window.get(), &QuickAccessWindow::resignedKey, this, &QuickAccessPanel::windowResignedKey);
    connect(m_window.get(), &QuickAccessWindow::resized, this, &QuickAccessPanel::windowResized);
}

void QuickAccessPanel::show(const QString& initialQuery)
{
    if (!m_app || !m_services || !m_container)
        return;
    if (!m_window)
        makeWindow();

    const ContentRequest request { *m_app, *m_services, m_container, width, initialQuery, closeIfAlive() };
    const MakeContent& make = registeredMaker();
    QWidget* content = make ? make(request) : nullptr;
    if (!content)
        content = makeSearchFieldContent(request);
    content->setFixedWidth(width);
    m_window->setContent(content);

    m_window->winId();
    QWindow& native = *m_window->windowHandle();
    m_windowSystem.setExcludedFromScreenSharing(native, m_settings.boolean(SettingsKey::hideFromScreenSharing));

    // With no screen at all the panel stays where it was.
    if (const std::optional<QRect> area = m_screens().chosenArea()) {
        m_topEdge = QuickAccessScreens::topEdge(*area);
        m_window->move(QuickAccessScreens::origin(*area, m_window->size()));
    }

    m_previousWindow = m_windowSystem.frontmostForeignWindow();

    m_windowSystem.showOnAllWorkspaces(native);
    bringToFront();

    // Next turn, once the new content is laid out and shown.
    QTimer::singleShot(0, content, [content] {
        if (QLineEdit* field = firstEditableField(content))
            field->setFocus(Qt::OtherFocusReason);
    });
}

void QuickAccessPanel::close()
{
    if (!isVisible())
        return;
    // Asked before hiding: hiding the only window shown may itself take the focus from the application.
    const bool active = m_windowSystem.isApplicationActive();
    const std::optional<ForeignWindow> previous = std::exchange(m_previousWindow, std::nullopt);
    hideWindow();
    if (active && previous)
        m_windowSystem.activate(*previous);
}

void QuickAccessPanel::toggle()
{
    if (isVisible())
        close();
    else
        show(QString());
}

void QuickAccessPanel::hideWindow()
{
    m_topEdge.reset();
    m_window->hide();
    m_window->setContent(nullptr);
}

void QuickAccessPanel::bringToFront()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_windowSystem.activateOwnWindow(*m_window->windowHandle());
}

bool QuickAccessPanel::isUnlocking() const
{
    return m_services && m_services->lock().state() == VaultLockService::State::unlocking;
}

void QuickAccessPanel::windowResignedKey()
{
    // The unlock prompt takes the focus: stay, and come back once the unlock has ended.
    if (isUnlocking()) {
        m_unlockPoll->start(unlockPollInterval, [this] { checkUnlockEnded(); });
        return;
    }
    // The user went to another window, which keeps the focus.
    if (!isVisible())
        return;
    hideWindow();
    m_previousWindow.reset();
}

void QuickAccessPanel::checkUnlockEnded()
{
    if (isUnlocking()) {
        m_unlockPoll->start(unlockPollInterval, [this] { checkUnlockEnded(); });
        return;
    }
    if (isVisible())
        bringToFront();
}

void QuickAccessPanel::windowResized()
{
    // The panel grows and shrinks downwards: its top stays where the last show put it.
    if (m_window && m_topEdge && m_window->y() != *m_topEdge)
        m_window->move(m_window->x(), *m_topEdge);
}
