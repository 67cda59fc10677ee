/*
 * Swaps one child widget between the lock screen and the vault as the lock service changes state.
 * Each change is reduced to unlocked or not and compared with m_showsUnlocked, so only a real
 * crossing rebuilds the content; when the vault leaves the unlocked state, the cleanup runs before
 * the swap. Showing the view also makes it filter the events of its current window, whose close
 * event can lock the vault.
 */
#include "app/shell/RootView.h"

#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "app/shell/MainWindowView.h"
#include "app/shell/lock/LockView.h"
#include "app/shell/lock/LockViewModel.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

#include <QEvent>
#include <QVBoxLayout>

RootView::RootView(AppModel& app, AppServices& services, ModelContext& context, Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_services(services)
    , m_context(context)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("rootView"));
    setMinimumSize(minimumContentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_showsUnlocked = isUnlocked();
    updateContent();
    connect(&m_services.lock(), &VaultLockService::stateChanged, this, [this] {
        const bool unlocked = isUnlocked();
        // A move between two states that are both not unlocked ends here, so the lock screen
        // already on show is kept.
        if (unlocked == m_showsUnlocked)
            return;
        // Recorded before the cleanup: an unlock that arrives inside it is compared with the new
        // value, and would be dropped as no change against the old one.
        m_showsUnlocked = unlocked;
        if (!unlocked) {
            handleUnlockChange();
            // Closing the sheet may run the event loop, and a quick unlock may have finished in it
            // and put the vault in place already.
            if (m_showsUnlocked != unlocked)
                return;
        }
        updateContent();
    });
}

RootView::~RootView()
{
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
}

LockView* RootView::lockView() const
{
    return qobject_cast<LockView*>(m_content.data());
}

MainWindowView* RootView::mainWindowView() const
{
    return qobject_cast<MainWindowView*>(m_content.data());
}

bool RootView::isUnlocked() const
{
    return m_services.lock().state() == VaultLockService::State::unlocked;
}

void RootView::updateContent()
{
    // The old content may be the sender of what brought us here (the lock button): it goes later.
    if (m_content) {
        // Hidden at once, because deleteLater keeps it alive until the event loop runs again and
        // it would share the layout with the new content.
        m_content->hide();
        m_content->deleteLater();
    }
    if (m_showsUnlocked)
        m_content = new MainWindowView(m_app, m_services, m_context, this);
    else {
        auto* lockView = new LockView(new LockViewModel(m_services.lock(), m_settings), this);
        // A lock the user asked for never starts an unlock. Shown later (the window opened
        // again), the screen asks as usual.
        if (m_services.lock().isLockedOnRequest() && isVisible())
            lockView->waitForUserOnNextShowing();
        m_content = lockView;
    }
    layout()->addWidget(m_content);
    m_content->show();
    m_content->setFocus();
    emit contentChanged();
}

void RootView::handleUnlockChange()
{
    m_services.audio().clear();
    m_app.setSheet(std::nullopt);
}

void RootView::lockOnWindowClose()
{
    if (m_settings.boolean(SettingsKey::lockOnWindowClose))
        m_services.lock().lock();
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    attachWindow();
}

bool RootView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange && isVisible())
        attachWindow();
    return QWidget::event(event);
}

void RootView::attachWindow()
{
    QWidget* current = window();
    // Showing the view again in the same window stops here, so the filter and the app model change
    // only with the window.
    if (!current || current == m_observedWindow)
        return;
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
    m_observedWindow = current;
    m_app.setMainWindow(current);
    current->installEventFilter(this);
}

bool RootView::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the window handles the event, so the vault locks even if the window
    // then refuses to close.
    if (watched == m_observedWindow && event->type() == QEvent::Close)
        lockOnWindowClose();
    return QWidget::eventFilter(watched, event);
}
